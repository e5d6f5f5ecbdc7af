# The two commands of the README: `make demo` and `make test`. Each installs what it needs first.
JOBS ?= $(shell nproc)
NATIVE := build/native
WIN32 := build/win32
SANITIZE := build/sanitize

.PHONY: all deps native win32 sanitize test bench bench-e2e fuzz demo format clean

all: native win32

deps:
	@scripts/install-deps

native: deps
	@cmake -S . -B $(NATIVE) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(NATIVE) -j$(JOBS)

win32: deps
	@cmake -S . -B $(WIN32) -DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake >/dev/null
	@cmake --build $(WIN32) -j$(JOBS)

# The tests again, built with clang under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: deps
	@CC=clang CXX=clang++ cmake -S . -B $(SANITIZE) -DSANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
	@cmake --build $(SANITIZE) -j$(JOBS)

# Every test: the native leg, the same tests under the sanitizers, then the Windows build under Wine
# (inside Xvfb when there is no display).
test: native sanitize win32
	@scripts/run-tests

# The sample update under Wine: with a display you answer the windows, without one screenshots are
# saved under build/demo/.
demo:
	@scripts/demo

# Each fuzz target for FUZZ_SECONDS on a copy of its seed corpus: clang with libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer, built in build/fuzz.
FUZZ_SECONDS ?= 30
fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B build/fuzz -DFUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build build/fuzz -j$(JOBS) --target fuzz_programs
	@scripts/run-fuzz build/fuzz $(FUZZ_SECONDS)

# The checksum beside memcpy in the same run, both builds (the Windows one under Wine): GB/s and ratio.
bench: native win32
	@$(NATIVE)/bench/checksum_bench
	@scripts/wine-run $(WIN32)/bench/checksum_bench.exe

# One 256 MiB update under Wine: the updater and the headless runner (with and without their flushes),
# plain copies (durable or not, with the updater's dialog or without) and an NSIS installer with its
# progress page; medians and paired ratios of interleaved rounds, the updater's peak memory (inside
# Xvfb without a display).
bench-e2e: win32
	@$(if $(DISPLAY),,xvfb-run -a -s "-screen 0 1280x1024x24") python3 bench/bench_e2e.py --build $(WIN32) \
		--work $(WIN32)/bench-e2e

# Formats every C++ source and header in place by .clang-format (no test depends on it).
format: deps
	@git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format -i --style=file

clean:
	rm -rf build
