# The front door. On a fresh Debian machine:
#   make          installs what is missing, builds everything, checks every module
#   make check    builds and runs the whole test suite
#   make bench    runs the benchmarks and writes build/bench.json
#                 (make bench BENCH_BASELINE=old.json [BENCH_TOLERANCE=0.2]: and compares)
#   make check-clang  (or make check COMPILER=clang) builds the whole tree with clang and lld in
#                 build-clang/ and runs the whole test suite there
#
# JOBS (default: the machine's cores) bounds everything that runs in parallel: the build, the
# test suite, and the tests and long runs that start workers of their own (they read JOBS from
# the environment). The suite's tests wait about a third of their time (a watchdog's limit, a
# window, a Wine process starting), so CTest runs half as many tests again as JOBS: that keeps
# JOBS cores busy, no more.
COMPILER ?= gcc
ifeq ($(COMPILER),gcc)
BUILD := build
PRESET := mingw-i686
BOOTSTRAP_GROUP :=
else ifeq ($(COMPILER),clang)
BUILD := build-clang
PRESET := clang-mingw-i686
BOOTSTRAP_GROUP := clang
else
$(error COMPILER is gcc or clang, not '$(COMPILER)')
endif
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
export JOBS
TEST_SLOTS := $(shell echo $$(( $(JOBS) + $(JOBS) / 2 )))
MAKEFLAGS += --no-print-directory
# A failing build must fail through the filter below.
SHELL := /bin/bash
.SHELLFLAGS := -o pipefail -c
# Progress lines of long runs when make's stderr is a terminal.
export PANELHOST_PROGRESS := $(shell [ -t 2 ] && echo 1)

# The build's progress lines ("[ 42%] Building ...", "Built target ...") are left out: the
# terminal shows configure's summary, what went wrong (compiler messages, a failed command) and
# the main job's lines.
QUIET_BUILD := sed -u -E '/^\[ *[0-9]+%\] |^Consolidate compiler generated dependencies|^Scanning dependencies of target /d'

.PHONY: all bootstrap bootstrap-tests configure build check check-clang bench artwork dist fuzz reference clean

# The main job, straight after the build (which has drawn the previews): the script reruns a
# module's check only for a module or a panelhost that changed.
all: build
	@cmake -DSETTINGS=$(BUILD)/main_job_settings.cmake -P cmake/GaugeMainJob.cmake

# The packages are looked for once, and again whenever scripts/bootstrap changes (a stamp in
# the build tree); `make clean` forgets it.
BOOTSTRAP_STAMP := $(BUILD)/.bootstrap-ok$(BOOTSTRAP_GROUP:%=-%)
bootstrap: $(BOOTSTRAP_STAMP)
$(BOOTSTRAP_STAMP): scripts/bootstrap
	@scripts/bootstrap --check $(BOOTSTRAP_GROUP) || scripts/bootstrap $(BOOTSTRAP_GROUP)
	@mkdir -p $(BUILD) && touch $@

# The test suite builds the shipped modules with the other compiler too, to compare the two.
bootstrap-tests: $(BUILD)/.bootstrap-tests-ok
$(BUILD)/.bootstrap-tests-ok: scripts/bootstrap
	@scripts/bootstrap --check clang || scripts/bootstrap clang
	@mkdir -p $(BUILD) && touch $@

$(BUILD)/CMakeCache.txt: | bootstrap
	cmake --preset $(PRESET)

configure: bootstrap $(BUILD)/CMakeCache.txt

build: configure
	@cmake --build $(BUILD) -j $(JOBS) | $(QUIET_BUILD)

# CTest deals the suite's Wine tests out to lanes, a CPU each (scripts/test-lanes), one test at a
# time in each lane: a test's Wine programs and its lane's wineserver share that CPU.
check: build bootstrap-tests
	@scripts/test-lanes $(TEST_SLOTS) >$(BUILD)/test-lanes.json
	ctest --test-dir $(BUILD) --output-on-failure -j $(TEST_SLOTS) --resource-spec-file $(abspath $(BUILD))/test-lanes.json

check-clang:
	$(MAKE) check COMPILER=clang

# A failed run or comparison ends with panelhost's own lines and this rule's one error.
bench: build
	@BENCH_BASELINE='$(if $(BENCH_BASELINE),$(abspath $(BENCH_BASELINE)))' BENCH_TOLERANCE='$(BENCH_TOLERANCE)' cmake --build $(BUILD) --target bench | $(QUIET_BUILD)
	@if [ -e $(BUILD)/bench.json.failed ]; then cat $(BUILD)/bench.json.failed >&2; rm -f $(BUILD)/bench.json.failed; exit 1; fi

artwork: configure
	cmake --build $(BUILD) -j $(JOBS) --target artwork

dist: build
	cmake --build $(BUILD) -j $(JOBS) --target dist

# docs/panelhost.md and docs/panelhost.1 as panelhost writes them from its option table.
reference: build
	@cmake --build $(BUILD) --target reference | $(QUIET_BUILD)

# make fuzz [FUZZ_COUNT=N] [FUZZ_SEED=S]: the long fuzzing batch's size and seed.
fuzz: build
	FUZZ_COUNT='$(FUZZ_COUNT)' FUZZ_SEED='$(FUZZ_SEED)' cmake --build $(BUILD) -j $(JOBS) --target fuzz

clean:
	rm -rf $(BUILD)
