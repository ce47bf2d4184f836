# Thin entry over CMake: `make` builds build/1ato1b, `make test` builds and
# runs every test, `make demo` converts a copy of the demo installation.
# SANITIZE=1 builds into build-san with ASan and UBSan.
BUILD ?= build
JOBS  ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
ifeq ($(SANITIZE),1)
BUILD := build-san
CMAKE_FLAGS += -DSANITIZE=ON
endif
PREFIX ?= /usr/local

FUZZ_BUILD ?= build-fuzz
WIN64_BUILD ?= build-win64
WIN32_BUILD ?= build-win32
SECONDS ?= 60

.PHONY: all test demo bench configure install clean fuzz fuzz-build windows check-wide

all: configure
	cmake --build $(BUILD) -j $(JOBS)

configure:
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

test: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The checker against the conversion on SEEDS generated installations, valid
# and damaged, in JOBS shards; each shard prints its tally by damage class.
SEEDS ?= 3000
check-wide: all
	@echo "check-wide: $(SEEDS) installations in $(JOBS) shards"
	@sh tools/check_wide.sh $(BUILD) $(SEEDS) $(JOBS)

# Converts a fresh copy of examples/demo and shows the result.
demo: all
	@sh tools/demo.sh $(BUILD)/1ato1b

# Converts an installation at the limit sizes, phase by phase and whole,
# against the no-conversion baseline; BENCH_ARGS=--quick for a smoke run.
bench: all
	python3 bench/run_bench.py --build $(BUILD) $(BENCH_ARGS)

install: all
	cmake --install $(BUILD) --prefix $(PREFIX)

# libFuzzer over every reader, all harnesses side by side for SECONDS each.
# New inputs go to $(FUZZ_BUILD)/corpus, crashes to $(FUZZ_BUILD)/crashes.
fuzz-build:
	@test -f $(FUZZ_BUILD)/CMakeCache.txt || \
	  CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DFUZZ=ON -DBUILD_TESTING=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz: fuzz-build
	fuzz/run_all.sh $(FUZZ_BUILD) $(SECONDS)

# The Windows programs, cross-built with mingw-w64: 64-bit in $(WIN64_BUILD),
# 32-bit in $(WIN32_BUILD), both with the manual pages as text in
# $(WIN64_BUILD)/1ato1b-windows.zip.
windows:
	@test -f $(WIN64_BUILD)/CMakeCache.txt || cmake -S . -B $(WIN64_BUILD) \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
	cmake --build $(WIN64_BUILD) -j $(JOBS) --target 1ato1b 1ato1b-check
	@test -f $(WIN32_BUILD)/CMakeCache.txt || cmake -S . -B $(WIN32_BUILD) \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
	cmake --build $(WIN32_BUILD) -j $(JOBS) --target 1ato1b 1ato1b-check
	sh tools/windows_zip.sh $(WIN64_BUILD) $(WIN32_BUILD) $(WIN64_BUILD)/1ato1b-windows.zip

clean:
	rm -rf build build-san $(FUZZ_BUILD) $(WIN64_BUILD) $(WIN32_BUILD)
