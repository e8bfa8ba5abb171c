# The front door. On a fresh Debian machine:
#   make          installs what is missing, builds everything, checks every module
#   make check    builds and runs the whole test suite
#   make bench    runs the benchmarks
#   make check-clang  (or make check COMPILER=clang) builds the whole tree with clang and lld in
#                 build-clang/ and runs the whole test suite there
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
MAKEFLAGS += --no-print-directory

.PHONY: all bootstrap bootstrap-tests configure build check check-clang bench artwork dist fuzz clean

all: build
	cmake --build $(BUILD) --target main_job

bootstrap:
	@scripts/bootstrap --check $(BOOTSTRAP_GROUP) || scripts/bootstrap $(BOOTSTRAP_GROUP)

# The test suite builds the shipped modules with the other compiler too, to compare the two.
bootstrap-tests:
	@scripts/bootstrap --check clang || scripts/bootstrap clang

$(BUILD)/CMakeCache.txt: | bootstrap
	cmake --preset $(PRESET)

configure: bootstrap $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j $(JOBS)

check: build bootstrap-tests
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

check-clang:
	$(MAKE) check COMPILER=clang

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
