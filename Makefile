# The two set-up commands of the README: `make demo` and `make test`.
# Both install the Debian packages that are missing, configure and build.

PACKAGES := cmake ninja-build g++ pkg-config libsdl2-dev libxext-dev libfreetype-dev libfontconfig-dev \
            libpng-dev zlib1g-dev libffi-dev libcairo2-dev libcups2-dev fonts-liberation2 fonts-dejavu-core fonts-urw-base35 \
            libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev xvfb xauth \
            nlohmann-json3-dev ccache python3 libgsf-1-dev poppler-utils wordnet-base \
            libavformat-dev libavcodec-dev libswscale-dev libswresample-dev ffmpeg \
            cups printer-driver-cups-pdf locales xdotool openbox x11-utils x11-xserver-utils libx11-dev \
            desktop-file-utils xdg-utils
# What only `make bench` needs: the interpreter benchmark measures against Lua 5.4.
BENCH_PACKAGES := lua5.4 luajit

BUILD      ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS       ?= $(shell nproc)
SUDO       := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

# The compiler cache ignores where the tree was cloned, so that every tree of a fresh
# clone (the optimised one of `make demo` and `make test`, the sanitized one) reuses what
# an earlier clone compiled.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
SHELL := /bin/bash

.PHONY: deps bench-deps configure build demo test test-steps bench fuzz clean

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y $$missing; \
	fi

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Only what the demo runs: the player with its drivers, the builder and the demo's pieces
# with what they use (the target `demo`); `make build` builds everything.
demo: configure
	cmake --build $(BUILD) -j $(JOBS) --target demo
	@bash demo/run.sh $(BUILD)

# The tests, in one tree (build-test/): the libraries, the player and its drivers optimised
# as in `make demo` (-O2), where the optimiser may make of the code what a debug build never
# shows, and built with AddressSanitizer and UndefinedBehaviorSanitizer; debug information
# of line tables only (-g1), which is what the sanitizers' reports need and a small part of
# what full debug information costs to compile. Then the fuzz tree is configured and one of
# its targets built (a CTest entry), so that `make fuzz` keeps building. The build and the
# suite each say how long they took, and the last line how long the whole did, in wall
# time and in processor time.
TEST_BUILD ?= build-test
TEST_FLAGS := -O2 -g1 -DNDEBUG

test:
	@start=$$(date +%s); status=0; \
	$(MAKE) --no-print-directory test-steps || status=$$?; \
	t=$$(mktemp); times > $$t; \
	awk -v wall=$$(( $$(date +%s) - start )) 'NR == 2 { \
	  split($$1, u, "m"); split($$2, s, "m"); user = u[1] * 60 + u[2]; sys = s[1] * 60 + s[2]; \
	  printf "make test: %d s wall (%.1f min), %.0f s processor (%.1f min: %.0f s user, %.0f s system)\n", \
	         wall, wall / 60, user + sys, (user + sys) / 60, user, sys }' $$t; \
	rm -f $$t; exit $$status

test-steps: deps
	cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_FLAGS_RELWITHDEBINFO="$(TEST_FLAGS)" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$(TEST_FLAGS)" \
	  -DQUILLORA_SANITIZE=ON -DQUILLORA_SHARED_LIBS=ON -DQUILLORA_BENCH=OFF
	@echo "cmake --build $(TEST_BUILD) -j $(JOBS) --target quillora_tests"; \
	TIMEFORMAT="make test: the build took %0R s wall, %0U s user, %0S s system"; \
	time cmake --build $(TEST_BUILD) -j $(JOBS) --target quillora_tests
	rm -rf $(TEST_BUILD)/test-tmp
	@echo "ctest --test-dir $(TEST_BUILD) -j $(JOBS) --output-on-failure"; \
	TIMEFORMAT="make test: the suite took %0R s wall, %0U s user, %0S s system"; \
	time ctest --test-dir $(TEST_BUILD) -j $(JOBS) --output-on-failure

bench-deps:
	@$(MAKE) --no-print-directory deps PACKAGES="$(BENCH_PACKAGES)"

bench: bench-deps build
	@for b in $(BUILD)/bench/bench_*; do echo "== $$b"; $$b; done

# The libFuzzer targets only (build-fuzz/fuzz/fuzz_*), over libraries built with the
# fuzzer's coverage; each target's seeds are in fuzz/corpus/<target>/.
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLORA_SANITIZE=ON \
	  -DQUILLORA_FUZZ=ON -DQUILLORA_BENCH=OFF
	cmake --build build-fuzz -j $(JOBS) --target fuzzers

clean:
	rm -rf $(BUILD) build-test build-fuzz
