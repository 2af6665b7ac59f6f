# QuiboIRC front door.
JOBS ?= $(shell nproc)
ASAN_DIR := build/asan
REL_DIR := build/release
FUZZ_DIR := build/fuzz
BENCH_DIR := build/bench
FUZZ_SECONDS ?= 20

# WERROR=1 is CI's mode (.ci/run): a compiler warning stops the build of every tree, `make test`
# checks the layout of the sources before it builds, and builds the release and benchmark tree
# as well. Without it warnings are shown and the build goes on: a newer compiler than CI's may
# warn where CI's does not.
WERROR ?= 0
CMAKE_WERROR := -DQUIBO_WERROR=$(if $(filter 1,$(WERROR)),ON,OFF)

.PHONY: all deps test-deps run build test fuzz bench bench-build format format-check clean

all: build

# What building and running the client needs; the tests' peers and tools come on top.
deps:
	@scripts/install-deps run

test-deps:
	@scripts/install-deps test

build: deps
	@cmake -S . -B $(REL_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUIBO_TESTS=OFF $(CMAKE_WERROR) >/dev/null
	@cmake --build $(REL_DIR) -j $(JOBS) --target quiboirc

run: build
	$(REL_DIR)/src/app/quiboirc

test: test-deps
ifeq ($(WERROR),1)
	@scripts/format --check
endif
	@cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUIBO_SANITIZE=ON $(CMAKE_WERROR) >/dev/null
	@cmake --build $(ASAN_DIR) -j $(JOBS)
ifeq ($(WERROR),1)
	@$(MAKE) --no-print-directory bench-build
endif
	@cd $(ASAN_DIR) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest -j $(JOBS) --output-on-failure --timeout 300
	@$(MAKE) --no-print-directory fuzz

fuzz: test-deps
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DQUIBO_FUZZ=ON -DQUIBO_TESTS=OFF $(CMAKE_WERROR) >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzzers
	@scripts/run-fuzzers $(FUZZ_DIR)/fuzz $(FUZZ_SECONDS)

bench: bench-build
	@for b in $(BENCH_DIR)/bench/bench_*; do [ -f "$$b" ] && [ -x "$$b" ] && { echo "== $$b"; $$b; }; done; true

# The client as released, with the benchmarks beside it.
bench-build: test-deps
	@cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUIBO_TESTS=OFF -DQUIBO_BENCH=ON \
		$(CMAKE_WERROR) >/dev/null
	@cmake --build $(BENCH_DIR) -j $(JOBS)

# Lays out every C++ file by .clang-format, with the clang-format that test-deps installs.
format: test-deps
	@scripts/format

# Names each C++ file that `make format` would change, and fails if there is one.
format-check: test-deps
	@scripts/format --check

clean:
	rm -rf build
