# The two commands of the README: `make demo` and `make test`. Each installs what it needs first.
JOBS ?= $(shell nproc)
NATIVE := build/native
WIN32 := build/win32

.PHONY: all deps native win32 test bench bench-e2e fuzz demo clean

all: native win32

deps:
	@scripts/install-deps

native: deps
	@cmake -S . -B $(NATIVE) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(NATIVE) -j$(JOBS)

win32: deps
	@cmake -S . -B $(WIN32) -DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake >/dev/null
	@cmake --build $(WIN32) -j$(JOBS)

# Every test: the native leg, then the Windows build under Wine (inside Xvfb when there is no display).
test: native win32
	@scripts/run-tests

clean:
	rm -rf build
