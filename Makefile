# Thin entry over CMake: `make` builds build/1ato1b, `make test` builds and
# runs every test, `make demo` converts a copy of the demo installation.
#   SANITIZE=1  ASan and UBSan, into build-san
#   CLANG=1     clang++ in place of the default compiler, into build-clang
#               (with SANITIZE=1: build-clang-san)
#   WERROR=1    compiler warnings are errors
#   CMAKE_FLAGS more cmake options; a build directory is configured again
#               whenever the options given here change
BUILD ?= build
JOBS  ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
CTEST_FLAGS ?=
ifeq ($(CLANG),1)
BUILD := $(BUILD)-clang
override CMAKE_FLAGS += -DCMAKE_CXX_COMPILER=clang++
endif
ifeq ($(SANITIZE),1)
BUILD := $(BUILD)-san
override CMAKE_FLAGS += -DSANITIZE=ON
endif
ifeq ($(WERROR),1)
override CMAKE_FLAGS += -DWERROR=ON
endif
PREFIX ?= /usr/local
# The project's one version (CMakeLists.txt), in the names of the archives.
VERSION := $(shell sh tools/version.sh)

FUZZ_BUILD ?= build-fuzz
WIN64_BUILD ?= build-win64
WIN32_BUILD ?= build-win32
SECONDS ?= 60

CLANG_FORMAT ?= clang-format
# Every C++ file of the tree (fixture trees hold none).
FORMAT_FILES = $(shell git ls-files '*.cpp' '*.h' 2>/dev/null || \
                 find src tests fuzz bench -name '*.cpp' -o -name '*.h')

.PHONY: all test demo bench configure install install-strip uninstall dist clean fuzz fuzz-build format format-check windows check-wide

all: configure
	cmake --build $(BUILD) -j $(JOBS)

# (Re)configures $(BUILD) when it has no cache yet or when CMAKE_FLAGS differ
# from the ones it was last configured with (kept in $(BUILD)/.make-flags).
# A flag left out later keeps its cached value, as with cmake itself.
cmake_configure = @flags='$(subst ','\'',$(2))'; \
	if [ ! -f $(1)/CMakeCache.txt ] || [ "$$flags" != "$$(cat $(1)/.make-flags 2>/dev/null)" ]; then \
	  cmake -S . -B $(1) $(2) && printf '%s\n' "$$flags" >$(1)/.make-flags; \
	fi

configure:
	$(call cmake_configure,$(BUILD),$(CMAKE_FLAGS))

test: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) $(CTEST_FLAGS)

# The checker against the conversion on SEEDS generated installations, valid
# and damaged, in JOBS shards; each shard prints its tally by damage class.
SEEDS ?= 3000
check-wide: all
	@echo "check-wide: $(SEEDS) installations in $(JOBS) shards"
	@sh tools/check_wide.sh $(BUILD) $(SEEDS) $(JOBS)

# Converts a fresh copy of examples/demo and shows the result; builds only
# the converter.
demo: configure
	cmake --build $(BUILD) -j $(JOBS) --target 1ato1b
	@sh tools/demo.sh $(BUILD)/1ato1b

# Converts an installation at the limit sizes, phase by phase and whole,
# against the no-conversion baseline; BENCH_ARGS=--quick for a smoke run.
bench: configure
	cmake --build $(BUILD) -j $(JOBS) --target 1ato1b 1ato1b-check gen_install bench_baseline bench_measure
	python3 bench/run_bench.py --build $(BUILD) $(BENCH_ARGS)

# The two programs only, optimised as the build type has it (RelWithDebInfo
# unless CMAKE_FLAGS say otherwise) and stripped as they are installed, with
# their manual pages and the licence, under $(DESTDIR)$(PREFIX).
INSTALLED = bin/1ato1b bin/1ato1b-check share/man/man1/1ato1b.1 \
            share/man/man1/1ato1b-check.1 share/doc/1ato1b/LICENSE
install: configure
	cmake --build $(BUILD) -j $(JOBS) --target 1ato1b 1ato1b-check
	DESTDIR='$(DESTDIR)' cmake --install $(BUILD) --prefix '$(PREFIX)' --strip

install-strip: install

# Exactly what install wrote, under the same DESTDIR and PREFIX.
uninstall:
	rm -f $(addprefix '$(DESTDIR)$(PREFIX)'/,$(INSTALLED))
	-rmdir '$(DESTDIR)$(PREFIX)/share/doc/1ato1b' 2>/dev/null

# libFuzzer over every reader, all harnesses side by side for SECONDS each.
# New inputs go to $(FUZZ_BUILD)/corpus, crashes to $(FUZZ_BUILD)/crashes.
# FUZZ_FLAGS: more cmake options for the fuzz build (e.g. -DWERROR=ON).
fuzz-build:
	$(call cmake_configure,$(FUZZ_BUILD),-DCMAKE_CXX_COMPILER=clang++ -DFUZZ=ON -DBUILD_TESTING=OFF $(FUZZ_FLAGS))
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz: fuzz-build
	fuzz/run_all.sh $(FUZZ_BUILD) $(SECONDS)

# clang-format over every C++ file in place / only name the files that differ.
format:
	@command -v $(CLANG_FORMAT) >/dev/null || { echo "no $(CLANG_FORMAT) (Debian: clang-format)"; exit 1; }
	$(CLANG_FORMAT) -i $(FORMAT_FILES)

format-check:
	@command -v $(CLANG_FORMAT) >/dev/null || { echo "no $(CLANG_FORMAT) (Debian: clang-format)"; exit 1; }
	@bad=$$(for f in $(FORMAT_FILES); do $(CLANG_FORMAT) "$$f" | cmp -s - "$$f" || echo "  $$f"; done); \
	if [ -n "$$bad" ]; then echo "not as clang-format lays them out (make format):"; echo "$$bad"; exit 1; fi

# The Windows programs, cross-built with mingw-w64: 64-bit in $(WIN64_BUILD),
# 32-bit in $(WIN32_BUILD), both with a README for cmd, the licence and the
# manual pages as text in $(WIN64_BUILD)/1ato1b-$(VERSION)-windows.zip.
windows:
	@test -f $(WIN64_BUILD)/CMakeCache.txt || cmake -S . -B $(WIN64_BUILD) \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
	cmake --build $(WIN64_BUILD) -j $(JOBS) --target 1ato1b 1ato1b-check
	@test -f $(WIN32_BUILD)/CMakeCache.txt || cmake -S . -B $(WIN32_BUILD) \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
	cmake --build $(WIN32_BUILD) -j $(JOBS) --target 1ato1b 1ato1b-check
	sh tools/windows_zip.sh $(WIN64_BUILD) $(WIN32_BUILD) $(WIN64_BUILD)/1ato1b-$(VERSION)-windows.zip

# The source archive 1ato1b-$(VERSION).tar.gz of the committed tree, which
# builds and passes its tests on its own (make demo, make test).
dist:
	sh tools/dist.sh 1ato1b-$(VERSION)

clean:
	rm -rf build build-san build-clang build-clang-san $(FUZZ_BUILD) $(WIN64_BUILD) $(WIN32_BUILD)
