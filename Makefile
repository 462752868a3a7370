# KZV: make run (install, build, generate data, start) and make test.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
BUILD := build
ASAN_BUILD := build-asan
TSAN_BUILD := build-tsan
RUN_DIR := run
# Seconds each fuzz target runs in `make test` (all of them side by side on
# the cores) and by default in `make fuzz-run`.
FUZZ_TEST_SECONDS ?= 2
SECONDS ?= 60

# Both trees compile through ccache. Paths below the source root are hashed
# relative to it and the build folder is left out of the hash, so a clone in
# another folder hits what this one compiled.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
# Depend mode: on a miss ccache compiles at once and takes the headers from
# the compiler's dependency file (every compile of the trees writes one),
# instead of running the preprocessor first to look for a hit by the
# preprocessed text: that run was about a twentieth of each compile of a
# cold build. Hits are found as before.
export CCACHE_DEPEND := 1
LAUNCHERS := -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache

# Debian packages the build, the tests and the program need. The X server's
# core fonts (xfonts-base) are those of the system's message boxes: without
# them a box of a failed start is not shown at all. time gives `make test`'s
# phase table its page faults and megabytes written (tools/make_phase.sh).
PACKAGES := g++ make cmake ninja-build pkg-config git \
	googletest libgtest-dev libgmock-dev libbenchmark-dev \
	libsdl2-dev libgl-dev libgl1-mesa-dev libgl1-mesa-dri libfreetype-dev libfontconfig-dev libjpeg-dev libsquish-dev \
	libogg-dev libvorbis-dev fonts-dejavu-core fonts-wqy-microhei xvfb xauth xdotool xfonts-base tmux python3 \
	clang libclang-rt-14-dev lld ccache time

.PHONY: all deps build build-asan build-tsan fuzz fuzz-seeds fuzz-run data run test test-fast soak bench clean

all: build

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  SUDO=""; [ "$$(id -u)" = 0 ] || SUDO=sudo; \
	  $$SUDO apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq --no-install-recommends $$missing >/dev/null; \
	fi

# The normal tree: GCC, optimised, with debug information.
$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(LAUNCHERS)

# The sanitizer tree: clang, unoptimised, ASan and UBSan, libFuzzer's coverage
# in the libraries' readers (docs/fuzzing.md, "Coverage hooks") and the fuzz
# targets of fuzz/. A tree configured with another compiler is made anew.
$(ASAN_BUILD)/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKZV_SANITIZE=ON $(LAUNCHERS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# The thread sanitizer's tree: GCC with ThreadSanitizer, and in it only the
# download thread's test program (tests/threads), a dozen files.
$(TSAN_BUILD)/build.ninja:
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKZV_THREADS_ONLY=ON $(LAUNCHERS)

build-tsan: deps $(TSAN_BUILD)/build.ninja
	cmake --build $(TSAN_BUILD) -j $(JOBS)

build-asan: deps
	@if [ -f $(ASAN_BUILD)/CMakeCache.txt ] && \
	  ! grep -q '^CMAKE_CXX_COMPILER:FILEPATH=.*clang' $(ASAN_BUILD)/CMakeCache.txt; then \
	  echo "$(ASAN_BUILD) was configured with another compiler: configuring it anew with clang"; \
	  rm -rf $(ASAN_BUILD); \
	fi
	$(MAKE) --no-print-directory $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# The fuzz targets and their seeds: the default data set (the tree's one,
# tools/data_set.py, also the seed writers' scratch data) and the files of
# the project's own writers, sorted into one folder per target.
fuzz: build-asan fuzz-seeds

fuzz-seeds: build-asan
	rm -rf $(ASAN_BUILD)/fuzz/datagen $(ASAN_BUILD)/fuzz/seeds
	ln -s "$$(python3 tools/data_set.py $(ASAN_BUILD)/tools/kzv_datagen)" $(ASAN_BUILD)/fuzz/datagen
	KZV_FUZZ_DATA=$(CURDIR)/$(ASAN_BUILD)/fuzz/datagen \
	  $(ASAN_BUILD)/fuzz/kzv_fuzz_seeds $(ASAN_BUILD)/fuzz/datagen $(ASAN_BUILD)/fuzz/seeds

# Every fuzz target for SECONDS seconds, side by side on the cores.
fuzz-run: fuzz
	tools/fuzz_run.sh $(ASAN_BUILD) $(SECONDS) $(JOBS)

data: build
	$(BUILD)/tools/kzv_datagen $(RUN_DIR)

run: data
	cd $(RUN_DIR) && ../$(BUILD)/app/kzv

# CTest starts the tests it knows to take longest first, so that the last
# minutes are not one long test on one core. A fresh tree has no times yet:
# it starts from the ones in tools/test_costs (test, runs, seconds), which
# CTest then replaces with its own.
define seed_test_costs
	@mkdir -p $(1)/Testing/Temporary
	@[ -f $(1)/Testing/Temporary/CTestCostData.txt ] || cp tools/test_costs/$(2).txt $(1)/Testing/Temporary/CTestCostData.txt
endef

# Under AddressSanitizer the shadow of a large block is cleared with memset
# rather than handed back to the system: handing it back flushed the address
# translations of every processor running the process (the OpenGL driver's
# threads included) at each large allocation and release, a fifth of the
# drawing tests' time. What is checked stays the same.
# The allocator keeps the pages it freed instead of handing them back every
# five seconds (and taking them anew, a page fault each, at the next use),
# and holds freed blocks back from reuse until 64 MB more were freed (the
# default 256 MB): a program that loads and frees its pictures took up to
# 256 MB of fresh pages, each a fault, for the freed blocks it would not
# reuse. A use of a freed block is caught as before while it is among the
# last 64 MB freed; the page faults were a fifth of the sanitizer tests'
# processor time on the virtual machines CI runs on (docs/ci_time.md).
ASAN_TEST_OPTIONS := detect_leaks=1:clear_shadow_mmap_threshold=1099511627776:allocator_release_to_os_interval_ms=-1:quarantine_size_mb=64

# The sanitizer tests draw with llvmpipe on the calling thread alone
# (LP_NUM_THREADS=0): the leak checker stops every thread of a process at its
# exit, and now and then crashed ("Tracer caught signal 11") when the
# driver's rasterizer threads were still running then.
ASAN_TEST_ENV := LP_NUM_THREADS=0

# Each test declares its share of the processor in quarters of a core
# (PROCESSORS, cmake/kzv_test_suites.cmake), so CTest gets four times the
# cores: tests that mostly wait run beside the others. Tests that draw take a
# display each; twice the cores is more than ever draw at once.
TEST_SLOTS := $(shell echo $$((4 * $(JOBS))))
TEST_DISPLAYS := $(shell echo $$((2 * $(JOBS))))
# The sanitizer tests get seven slots a core: beside the GCC tests the
# sanitizer build fills what the tests leave of the cores, beside the
# sanitizer tests only the fuzz targets run, and the shares are measured on
# two busy cores, where a test that waits for frames or peers takes less than
# it would alone. With five a core a cold two-core run kept 1.82 cores busy,
# its first minutes full (the two twenty-car races, the exit table and the
# race journey beside the fuzz targets) and the time lost among the short
# tests: those 397 tests took 5 to 6 % less wall time with seven a core, in
# two alternated pairs of runs (docs/ci_time.md).
ASAN_TEST_SLOTS := $(shell echo $$((7 * $(JOBS))))
ASAN_TEST_DISPLAYS := $(shell echo $$((7 * $(JOBS) / 2)))

# Every test of the normal build (GCC), then all of them again under the
# sanitizers (clang), then the download thread under ThreadSanitizer, and
# every fuzz target for a bounded time (tools/make_test.sh: what a later
# phase needs is made at the lowest priority beside the phase before it).
# Each phase is timed (wall and processor seconds, tools/make_phase.sh) and
# the table printed at the end, with each tree's longest tests
# (KZV_TEST_TIMES, tools/test_times.py).
PHASES := $(CURDIR)/$(BUILD)/make_test_phases.txt
GCC_TIMES := $(CURDIR)/$(BUILD)/test_times.txt
ASAN_TIMES := $(CURDIR)/$(ASAN_BUILD)/test_times.txt
# What `git status` says before the run: at its end the tree must say the
# same (tools/check_clean_tree.sh), so no run writes into the sources.
TREE_STATUS := $(CURDIR)/$(BUILD)/tree_status_before_test.txt

test:
	@mkdir -p $(BUILD) $(ASAN_BUILD)
	@rm -f $(PHASES) $(GCC_TIMES) $(ASAN_TIMES)
	@tools/check_clean_tree.sh --save $(TREE_STATUS)
	@PHASES=$(PHASES) BUILD=$(BUILD) ASAN_BUILD=$(ASAN_BUILD) TSAN_BUILD=$(TSAN_BUILD) JOBS=$(JOBS) \
	  TEST_SLOTS=$(TEST_SLOTS) TEST_DISPLAYS=$(TEST_DISPLAYS) ASAN_TEST_SLOTS=$(ASAN_TEST_SLOTS) \
	  ASAN_TEST_DISPLAYS=$(ASAN_TEST_DISPLAYS) FUZZ_TEST_SECONDS=$(FUZZ_TEST_SECONDS) \
	  GCC_TIMES=$(GCC_TIMES) ASAN_TIMES=$(ASAN_TIMES) ASAN_TEST_ENV="$(ASAN_TEST_ENV)" \
	  ASAN_TEST_OPTIONS=$(ASAN_TEST_OPTIONS) MAKE="$(MAKE)" tools/make_test.sh
	@echo; echo "Longest tests, GCC tree:"; python3 tools/test_times.py $(GCC_TIMES) --most 12
	@echo; echo "Longest tests, sanitizer tree:"; python3 tools/test_times.py $(ASAN_TIMES) --most 12
	@tools/make_phase.sh --table $(PHASES)
	tools/check_clean_tree.sh --since $(TREE_STATUS)

test-fast: build
	$(call seed_test_costs,$(BUILD),release)
	KZV_DISPLAY_COUNT=$(TEST_DISPLAYS) tools/with_display.sh ctest --test-dir $(BUILD) --output-on-failure -j $(TEST_SLOTS)

# The soak (label "soak", docs/memory.md): a dedicated host, 16 headless
# guests and a windowed offline program restarted 20 times, ten minutes of
# racing with every program's RSS each 30 s. Not part of `make test`: its
# test skips there.
soak: build
	KZV_SOAK=1 tools/with_display.sh ctest --test-dir $(BUILD) -L soak --output-on-failure

# The render benchmark runs in separate invocations: the frame on the OpenGL
# device (its peak memory after it), the frame on the recording device, and
# the start-up.
bench: build
	$(BUILD)/bench/kzv_bench
	tools/with_display.sh $(BUILD)/bench/kzv_render_bench --benchmark_filter='RenderFrame/gl|PeakMemory'
	tools/with_display.sh $(BUILD)/bench/kzv_render_bench --benchmark_filter='RenderFrame/recording'
	tools/with_display.sh $(BUILD)/bench/kzv_render_bench --benchmark_filter='StartToFirstFrame'

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD)
