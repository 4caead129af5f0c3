# Wraps CMake. `make demo`, `make test`, `make bench`, `make fuzz` and `make dist` install what
# each needs first (scripts/install-deps names the sets).
BUILD        ?= build
SAN_BUILD    ?= build-san
BENCH_BUILD  ?= build-bench
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 20
JOBS         ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS   ?=

.PHONY: all deps build test test-noinotify test-sanitize demo bench fuzz mutate clean

all: build

# Everything every target needs, as .ci/run installs it.
deps:
	@scripts/install-deps

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_ARGS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# Configured again so that a tree first made without GoogleTest (make demo) builds the tests; a
# tree with no tests fails rather than passing empty.
test:
	@scripts/install-deps test
	cmake -S . -B $(BUILD) $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS)

# The unit tests and the program built without inotify, as on a kernel that has none: the
# directory listings are then kept by modification time.
NOINOTIFY_BUILD ?= build-noinotify
test-noinotify:
	@scripts/install-deps test
	cmake -S . -B $(NOINOTIFY_BUILD) -DKELPVIEW_INOTIFY=OFF $(CMAKE_ARGS)
	cmake --build $(NOINOTIFY_BUILD) -j $(JOBS)
	cd $(NOINOTIFY_BUILD) && ctest --output-on-failure -j $(JOBS)

# The same tests built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize:
	@scripts/install-deps test
	cmake -S . -B $(SAN_BUILD) -DKELPVIEW_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug $(CMAKE_ARGS)
	cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && ctest --output-on-failure -j $(JOBS)

# Generates the synthetic sample set in demo/data, puts it on a PC-98 hard-disk image there
# (demo/data/GAME.HDI, made with mkfs.fat and mcopy), converts all of it from inside the image
# into demo/out, and the loose files again into demo/out-loose to show the same bytes come out.
demo:
	@scripts/install-deps demo
	@$(MAKE) --no-print-directory build
	rm -rf demo && mkdir -p demo/out demo/out-loose
	$(BUILD)/make_samples demo/data
	python3 tools/disk_images.py demo/GAME.HDI demo/data/* && mv demo/GAME.HDI demo/data/
	$(BUILD)/kelpview -c 'demo/data/GAME.HDI\*.*' demo/out
	$(BUILD)/kelpview -c 'demo/data/*.*' demo/out-loose > /dev/null
	@echo
	@echo "$$(ls demo/out | wc -l) BMP files written to demo/out from demo/data/GAME.HDI:"
	@ls -C -w 100 demo/out
	@diff -r demo/out demo/out-loose > /dev/null && echo "(the same bytes as from the loose files, in demo/out-loose)"

# The benchmarks, built with optimisation in a tree of their own whatever BUILD is.
bench:
	@scripts/install-deps bench
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS)
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	bench/run $(BENCH_BUILD)

# The libFuzzer targets (clang, ASan and UBSan) in a tree of their own: the regression inputs,
# then FUZZ_SECONDS of fuzzing per target from seeds made of the sample set.
fuzz:
	@scripts/install-deps fuzz
	FUZZ_BUILD=$(FUZZ_BUILD) tests/fuzz/run $(FUZZ_SECONDS)

# The faults of tests/mutation/*.txt planted one at a time in a scratch copy of the tree,
# the suite run against each; survivors and faults whose text has moved are printed. Too long
# for CI: run it to see whether a change is pinned. MUTATE_ARGS: --area, --match, --keep DIR.
MUTATE_ARGS ?=
mutate:
	@scripts/install-deps test
	scripts/mutate --jobs $(JOBS) $(MUTATE_ARGS)

# The program and its manual page into PREFIX, with DESTDIR in front for packagers. A Release
# build is made first (with what it needs installed) unless the build tree exists.
PREFIX ?= /usr/local

.PHONY: install uninstall

install:
	@if [ ! -f $(BUILD)/CMakeCache.txt ]; then \
	  scripts/install-deps build && cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS); \
	fi
	cmake --build $(BUILD) --target kelpview -j $(JOBS)
	DESTDIR='$(DESTDIR)' cmake --install $(BUILD) --prefix '$(PREFIX)'

uninstall:
	rm -f '$(DESTDIR)$(PREFIX)/bin/kelpview' '$(DESTDIR)$(PREFIX)/share/man/man1/kelpview.1'

# kelpview.exe for 64-bit Windows, cross-compiled with MinGW-w64 and linked statically, and the
# command-line tests run against it under wine (with the Linux tree's sample maker and shim).
WIN_BUILD ?= build-windows

.PHONY: windows test-windows

windows:
	@scripts/install-deps-windows
	cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release
	cmake --build $(WIN_BUILD) -j $(JOBS)

test-windows:
	@scripts/install-deps test
	@$(MAKE) --no-print-directory build windows
	tests/windows/run $(WIN_BUILD) $(BUILD)

# The release files in dist/, each from a Release build in a tree of its own: the Windows zip
# (kelpview.exe stripped, README.txt, USAGE.txt), the Linux tarball (with its README.txt) and
# the .deb (scripts/make-dist).
DIST_BUILD     ?= build-dist
DIST_WIN_BUILD ?= build-dist-windows

.PHONY: dist check-dist

dist:
	@scripts/install-deps dist
	DIST_BUILD=$(DIST_BUILD) DIST_WIN_BUILD=$(DIST_WIN_BUILD) JOBS=$(JOBS) scripts/make-dist

# What the release files hold, and each program in them converting the sample set.
check-dist: dist
	@scripts/install-deps dist-check
	DIST_BUILD=$(DIST_BUILD) scripts/check-dist

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD) $(NOINOTIFY_BUILD) $(WIN_BUILD) demo
	rm -rf $(DIST_BUILD) $(DIST_WIN_BUILD) dist
