# QuiboIRC front door.
JOBS ?= $(shell nproc)
ASAN_DIR := build/asan
REL_DIR := build/release
FUZZ_DIR := build/fuzz
BENCH_DIR := build/bench
FUZZ_SECONDS ?= 20

.PHONY: all deps test-deps run build test fuzz bench clean

all: build

# What building and running the client needs; the tests' peers and tools come on top.
deps:
	@scripts/install-deps run

test-deps:
	@scripts/install-deps test

build: deps
	@cmake -S . -B $(REL_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUIBO_TESTS=OFF >/dev/null
	@cmake --build $(REL_DIR) -j $(JOBS) --target quiboirc

run: build
	$(REL_DIR)/src/app/quiboirc

test: test-deps
	@cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUIBO_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN_DIR) -j $(JOBS)
	@cd $(ASAN_DIR) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest -j $(JOBS) --output-on-failure --timeout 300
	@$(MAKE) --no-print-directory fuzz

fuzz: test-deps
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DQUIBO_FUZZ=ON -DQUIBO_TESTS=OFF >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzzers
	@scripts/run-fuzzers $(FUZZ_DIR)/fuzz $(FUZZ_SECONDS)

bench: test-deps
	@cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUIBO_TESTS=OFF -DQUIBO_BENCH=ON >/dev/null
	@cmake --build $(BENCH_DIR) -j $(JOBS)
	@for b in $(BENCH_DIR)/bench/bench_*; do [ -f "$$b" ] && [ -x "$$b" ] && { echo "== $$b"; $$b; }; done; true

clean:
	rm -rf build
