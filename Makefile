# The front door. On a fresh Debian machine:
#   make          installs what is missing, builds everything, checks every module
#   make check    builds and runs the whole test suite
#   make bench    runs the benchmarks
BUILD := build
PRESET := mingw-i686
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
MAKEFLAGS += --no-print-directory

.PHONY: all bootstrap configure build check bench artwork dist fuzz clean

all: build
	cmake --build $(BUILD) --target main_job

bootstrap:
	@scripts/bootstrap --check || scripts/bootstrap

$(BUILD)/CMakeCache.txt: | bootstrap
	cmake --preset $(PRESET)

configure: bootstrap $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j $(JOBS)

check: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench: build
	cmake --build $(BUILD) --target bench

artwork: configure
	cmake --build $(BUILD) --target artwork

dist: build
	cmake --build $(BUILD) --target dist

# make fuzz [FUZZ_COUNT=N] [FUZZ_SEED=S]: the long fuzzing batch's size and seed.
fuzz: build
	FUZZ_COUNT='$(FUZZ_COUNT)' FUZZ_SEED='$(FUZZ_SEED)' cmake --build $(BUILD) --target fuzz

clean:
	rm -rf $(BUILD)
