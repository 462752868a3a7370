/*
 * Builds the training folder from one constant table. Each row becomes a lesson file, a text, a
 * picture and, where the row asks for one, a course layout, all sharing the row's name as their
 * base name. The list file is written last, from entries collected in table order, so a failure on
 * the way returns before the list is touched. The first failure ends the run and its text is
 * returned; files already written stay in place.
 */
#include "tools/default_lessons.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/text_utils.h"
#include "platform/jpeg_file.h"
#include "race/lesson_files.h"
#include "tools/layout_writer.h"
#include "world/track_sites.h"

namespace {

// The default site's cone holder (its third object holder).
constexpr int LessonConeHolder = 2;
// Width and height in pixels. The road and cone positions in the picture are fixed numbers centred
// on column 128, so they have to change together with this size.
constexpr int LessonPictureSide = 256;
constexpr int LessonJpegQuality = 90;

// One row per lesson. Difficulty, type, config and minimumStop are narrowed to a byte when
// written, so they must stay within 0 to 255.
struct DefaultLesson {
    // Base name of the lesson's files, and also the name stored in the list entry and in the
    // header's picture and layout fields. It must be unique, or a later row overwrites an earlier
    // one's files.
    const char *name;
    const char *title;
    int difficulty;
    int type;
    int config;
    int minimumStop;
    int firstTime;
    int secondTime;
    int timeLimit;
    int stopLimit;
    // In metres per second: the brake test's 15.0 is the 54 km/h its objective text promises, so
    // change both together.
    float minimumSpeed;
    const char *car;
    // When set, a course is generated and the header names it; otherwise the header's layout field
    // keeps its initial value and no .lyt file is written.
    bool layout;
    const char *objective;
    const char *purpose;
    const char *tips;
    unsigned colour;          // the picture's main colour, 0xRRGGBB
};

// In list order; append new lessons at the end.
const DefaultLesson DefaultLessons[] = {
    {"cones", "Slalom sprint", 0, 0, 1, 0, 1600, 1900, 2600, 0, 0.0f, "Zento Hatch", true,
     "Drive through the cone slalom and cross the finish line as quickly as you can.",
     "Quick direction changes need smooth steering: sudden inputs unsettle the car.",
     "Look ahead to the next gap, not at the cone beside you.\nBrake a little before the slalom, not in it.",
     0x2060c0},
    {"stopping", "Brake test", 0, 1, 1, 0, 0, 0, 3000, 2500, 15.0f, "Zento Hatch", true,
     "Pass the checkpoint at 54 km/h or more, then stop the car as soon as you can.",
     "Stopping quickly from speed is the base of every braking point.",
     "Press the brake firmly and hold it.\nKeep the wheel straight while you brake.",
     0xc04020},
    {"race", "First race", 1, 2, 2, 0, 0, 0, 0, 0, 0.0f, "Zento Hatch", false,
     "Race three computer drivers on the Club circuit and finish in the top three.",
     "Racing close to other cars takes patience as well as pace.",
     "Avoid contact: a collision fails the lesson.\nPass on the straights, where there is room.",
     0x20a040},
    {"freedrive", "Free drive", 0, 3, 1, 0, 0, 0, 0, 0, 0.0f, "KT", false,
     "Drive the Grand Prix circuit freely for as long as you like.",
     "Learn the track and the car without a clock.",
     "Press Esc when you want to stop.",
     0xa0a020},
};

// Type 0 gets the slalom and any other type the braking course. It is called only for rows with
// the layout flag, so a new kind of lesson with a layout needs its own branch here.
std::vector<LayoutRecord> LessonCourseRecords(int type)
{
    std::vector<LayoutRecord> records;
    if (type == 0) {
        // A slalom up the main straight from a standing start, a checkpoint,
        // then the finish.
        for (int i = 0; i < 5; ++i) {
            // Alternates sides: the cones stand at x = -2, 2, -2, 2, -2 and y = 80, 98, 116, 134,
            // 152.
            const float x = (i % 2 == 0) ? -2.0f : 2.0f;
            records.push_back(LayoutObjectRecord(x, 80.0f + 18.0f * static_cast<float>(i), 0.0f, LessonConeHolder,
                                                 0.0f));
        }
        // A pair of cones marks the two ends of the finish line at y = 200.
        records.push_back(LayoutObjectRecord(-5.0f, 200.0f, 0.0f, LessonConeHolder, 0.0f));
        records.push_back(LayoutObjectRecord(5.0f, 200.0f, 0.0f, LessonConeHolder, 0.0f));
        records.push_back(LayoutTimingRecord(0.0f, 40.0f, 0.0f, 0, 0, 0.0f));
        // A finish alone is not timed: a checkpoint after the slalom.
        records.push_back(LayoutTimingRecord(0.0f, 170.0f, 0.0f, 8, 1, 0.0f));
        // The lines lie at 40, 170 and 200. The last slalom cone is at 152, so the checkpoint
        // falls between the slalom and the finish.
        records.push_back(LayoutTimingRecord(0.0f, 200.0f, 0.0f, 8, 0, 0.0f));
    } else {
        // A run-up to the checkpoint, then a stop; the finish line beyond
        // the stopping zone is only reached by a car that did not stop.
        records.push_back(LayoutObjectRecord(-5.0f, 200.0f, 0.0f, LessonConeHolder, 0.0f));
        // Here the pair of cones marks the checkpoint, where the stopping zone begins, not the
        // finish.
        records.push_back(LayoutObjectRecord(5.0f, 200.0f, 0.0f, LessonConeHolder, 0.0f));
        records.push_back(LayoutTimingRecord(0.0f, 40.0f, 0.0f, 0, 0, 0.0f));
        records.push_back(LayoutTimingRecord(0.0f, 200.0f, 0.0f, 8, 1, 0.0f));
        // Leaves 120 units after the checkpoint to stop in.
        records.push_back(LayoutTimingRecord(0.0f, 320.0f, 0.0f, 8, 0, 0.0f));
    }
    return records;
}

// A picture of the lesson: a band of its colour with a road and cones.
bool WriteLessonPicture(const std::string &path, unsigned colour, int seed)
{
    // Three bytes per pixel, row by row from the top, as the pixel index below computes.
    std::vector<uint8_t> rgb(static_cast<size_t>(LessonPictureSide * LessonPictureSide * 3));
    const int r0 = static_cast<int>((colour >> 16) & 0xff);
    const int g0 = static_cast<int>((colour >> 8) & 0xff);
    const int b0 = static_cast<int>(colour & 0xff);
    for (int y = 0; y < LessonPictureSide; ++y) {
        for (int x = 0; x < LessonPictureSide; ++x) {
            uint8_t *p = &rgb[static_cast<size_t>((y * LessonPictureSide + x) * 3)];
            // Runs from 0 at the top row to just under 1 at the bottom, so the colour brightens
            // from 40 percent to nearly full and cannot exceed a byte.
            const float t = static_cast<float>(y) / static_cast<float>(LessonPictureSide);
            int r = static_cast<int>(static_cast<float>(r0) * (0.4f + 0.6f * t));
            int g = static_cast<int>(static_cast<float>(g0) * (0.4f + 0.6f * t));
            int b = static_cast<int>(static_cast<float>(b0) * (0.4f + 0.6f * t));
            // The road: a grey band narrowing towards the horizon.
            const int half = 20 + y / 3;
            // The road starts at row 97 with a half width of 52 pixels and reaches 105 at row 255,
            // which still leaves a margin on both sides.
            if (y > 96 && std::abs(x - 128) < half) {
                r = g = b = 90;
            }
            // Cones along it.
            for (int c = 0; c < 4; ++c) {
                const int cy = 120 + c * 36;
                // The parity of cone number plus seed picks the side, so lessons with neighbouring
                // seeds get mirrored cones: the first is at column 118 for seed 0 and at 138 for
                // seed 1.
                const int cx = 128 + ((c + seed) % 2 == 0 ? -1 : 1) * (10 + c * 6);
                // The sum of the two distances gives a diamond shape, larger for the lower, nearer
                // cones. Tested after the road, so a cone covers it.
                if (std::abs(x - cx) + std::abs(y - cy) < 6 + c) {
                    r = 255;
                    g = 120;
                    b = 0;
                }
            }
            p[0] = static_cast<uint8_t>(r);
            p[1] = static_cast<uint8_t>(g);
            p[2] = static_cast<uint8_t>(b);
        }
    }
    return WriteJpegFile(path.c_str(), rgb.data(), LessonPictureSide, LessonPictureSide, LessonJpegQuality);
}

// The title follows an @ sign on the first line; then come objective, purpose and tips, separated
// by lines holding a single backslash. The tips may span several lines because they come last.
bool WriteLessonText(const std::string &path, const DefaultLesson &lesson)
{
    // Binary mode keeps each line end a single byte on Windows too.
    FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    std::fprintf(file, "@%s\n%s\n\\\n%s\n\\\n%s\n", lesson.title, lesson.objective, lesson.purpose, lesson.tips);
    // Buffered text may reach the disk only on closing, so the result of the close decides
    // success.
    return std::fclose(file) == 0;
}

}  // namespace

const char *WriteDefaultLessons(const char *runFolder)
{
    // Static so that the returned pointer outlives the call; the next failure replaces the text.
    static std::string error;
    const std::filesystem::path folder = std::filesystem::path(runFolder) / "data" / "training";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // A folder that already exists is no error, so the writer can run again over earlier output.
    if (ec) {
        error = "cannot create " + folder.string() + ": " + ec.message();
        return error.c_str();
    }
    std::vector<LessonListEntry> entries;
    int seed = 0;
    for (const DefaultLesson &lesson : DefaultLessons) {
        LessonHeader header;
        header.type = static_cast<uint8_t>(lesson.type);
        header.config = static_cast<uint8_t>(lesson.config);
        header.minimumStop = static_cast<uint8_t>(lesson.minimumStop);
        header.count = 1;
        header.firstTime = lesson.firstTime;
        header.secondTime = lesson.secondTime;
        header.timeLimit = lesson.timeLimit;
        header.stopLimit = lesson.stopLimit;
        header.minimumSpeed = lesson.minimumSpeed;
        CopyString(header.car, lesson.car, sizeof(header.car));
        CopyString(header.track, SiteTable[DefaultTrackSite].name, sizeof(header.track));
        if (lesson.layout) {
            CopyString(header.layout, lesson.name, sizeof(header.layout));
        }
        CopyString(header.picture, lesson.name, sizeof(header.picture));
        const std::string base = (folder / lesson.name).string();
        // The file writers return null on success and a text on failure, to which the path is
        // added here.
        if (const char *e = WriteLessonFile((base + ".lsn").c_str(), header, LessonFileVersion)) {
            error = std::string(e) + " " + base + ".lsn";
            return error.c_str();
        }
        if (lesson.layout) {
            const std::vector<LayoutRecord> records = LessonCourseRecords(lesson.type);
            if (const char *e = WriteLayoutFile((base + ".lyt").c_str(), records.data(),
                                                static_cast<int>(records.size()), 1)) {
                error = std::string(e) + " " + base + ".lyt";
                return error.c_str();
            }
        }
        if (!WriteLessonText(base + ".txt", lesson)) {
            error = "cannot write " + base + ".txt";
            return error.c_str();
        }
        // The seed advances once per lesson, which alternates the cone sides from picture to
        // picture.
        if (!WriteLessonPicture(base + ".jpg", lesson.colour, seed++)) {
            error = "cannot write " + base + ".jpg";
            return error.c_str();
        }
        LessonListEntry entry{};
        CopyString(entry.name, lesson.name, sizeof(entry.name));
        entry.difficulty = static_cast<uint8_t>(lesson.difficulty);
        entries.push_back(entry);
    }
    const std::string list = (folder / "lessons.lll").string();
    if (const char *e = WriteLessonList(list.c_str(), entries.data(), static_cast<int>(entries.size()),
                                        LessonListVersion)) {
        error = std::string(e) + " " + list;
        return error.c_str();
    }
    return nullptr;
}
