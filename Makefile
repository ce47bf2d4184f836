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
SECONDS ?= 60

.PHONY: all test demo bench configure install clean fuzz fuzz-build

all: configure
	cmake --build $(BUILD) -j $(JOBS)

configure:
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

test: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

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

clean:
	rm -rf build build-san $(FUZZ_BUILD)
