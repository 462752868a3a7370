"""Journey: the three ways a user leaves the program from the main menu: Esc
and "yes" in the question that follows, the "exit" button, and closing the
window as a window manager's close button does. Each ends the program with
exit code 0 and "EXIT" as the last line of deb.log; the first two pass
through the credits, which a click closes. Last, a host started from the
command line races alone (GO in its lobby) and its window is closed in the
race: it ends the same way (its race used to run on under "exiting...")."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import journey  # noqa: E402
from insim_guest import free_host_port  # noqa: E402


def check_clean_exit(j, how):
    code = j.wait_exit(30)
    j.check(code == 0, "%s: the program ended with code %d" % (how, code))
    lines = journey.read_file_text(os.path.join(j.run_dir, "deb.log")).rstrip("\n").split("\n")
    last = lines[-1] if lines else ""
    j.check(last.endswith(" EXIT"), "%s: deb.log's last line is %r, not EXIT" % (how, last))


def close_credits(j):
    frame = j.wait_page("credits")
    picture = j.screenshot("credits")
    j.check(picture.variance() > 50, "the credits are a uniform picture")
    width, height = frame.window
    j.click_at(width // 2, height // 2, ends=True)


with journey.Journey("exit_paths") as j:
    j.skip_first_run()

    j.start()
    with j.step("Esc on the main menu, then yes"):
        j.wait_item("Single player")
        j.key("Escape")
        j.wait_item("Exit KZV?", enabled=False)
        j.screenshot("exit_question")
        j.click("yes")
        close_credits(j)
        check_clean_exit(j, "Esc and yes")

    j.start()
    with j.step("the exit button"):
        j.wait_item("Single player")
        j.click("exit")
        close_credits(j)
        check_clean_exit(j, "the exit button")

    j.start()
    with j.step("closing the window"):
        j.wait_item("Single player")
        j.close_window()
        check_clean_exit(j, "closing the window")

    j.start(args=["/host=Journey Exit/usemaster=no/ip=127.0.0.1/port=%d" % free_host_port()])
    with j.step("a host racing alone: closing the window"):
        j.wait(lambda f: any(t.startswith("Start grid (1/") for t in f.texts()), 60,
               "the host's lobby with its own driver on the grid")
        # GO makes the driver ready ("cancel" then stands in its place, until
        # the race starts); a click that a loaded machine's frames let pass
        # is given again.
        def ready(f):
            return f.find("cancel") is not None or f.state.get("game") == 2

        for attempt in range(5):
            if ready(j.frame()):
                break
            j.click("GO")
            try:
                j.wait(ready, 10, "\"cancel\" after GO")
                break
            except journey.JourneyFailure:
                if attempt == 4:
                    raise
        j.wait_state(lambda s: s.get("game") == 2 and s.get("hud") == 1, 60, "the host's race")
        j.close_window()
        check_clean_exit(j, "closing the window of a host in its race")
