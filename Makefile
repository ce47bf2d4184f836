# Thin entry over CMake: `make` builds build/1ato1b, `make test` builds and
# runs every test. SANITIZE=1 builds into build-san with ASan and UBSan.
BUILD ?= build
JOBS  ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
ifeq ($(SANITIZE),1)
BUILD := build-san
CMAKE_FLAGS += -DSANITIZE=ON
endif
PREFIX ?= /usr/local

.PHONY: all test configure install clean bench

all: configure
	cmake --build $(BUILD) -j $(JOBS)

configure:
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

test: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Converts an installation at the limit sizes, phase by phase and whole,
# against the no-conversion baseline; BENCH_ARGS=--quick for a smoke run.
bench: all
	python3 bench/run_bench.py --build $(BUILD) $(BENCH_ARGS)

install: all
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf build build-san
