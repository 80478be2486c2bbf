# The two commands a newcomer needs: `make run` and `make test`.
SHELL := /bin/bash
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: run test build-release build-debug clean

run: build-release
	./build/release/nodepart

test: build-debug
	ctest --preset debug -j $(JOBS)

build-release:
	bash .ci/install-packages cmake g++ make
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

build-debug:
	bash .ci/install-packages cmake g++ make libgtest-dev
	cmake --preset debug
	cmake --build --preset debug -j $(JOBS)

clean:
	rm -rf build

# Runs each libFuzzer target for FUZZ_SECONDS, starting from the seeds in fuzz/corpus/.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := escape structured record time delivery

.PHONY: fuzz
fuzz:
	bash .ci/install-packages clang libclang-rt-14-dev nlohmann-json3-dev
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	@for t in $(FUZZ_TARGETS); do \
	  mkdir -p build/fuzz/corpus/$$t && \
	  echo "== fuzzing $$t for $(FUZZ_SECONDS)s" && \
	  ./build/fuzz/fuzz/$${t}_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=4096 -print_final_stats=1 \
	    build/fuzz/corpus/$$t fuzz/corpus/$$t 2>&1 | grep -E 'stat::number_of_executed_units|Done|ERROR|check failed|SUMMARY' ; \
	  test $${PIPESTATUS[0]} -eq 0 || exit 1; \
	done

# The benchmark suite, its ratios against the targets, and the lookup plot.
# Pinned to one core, repeated and interleaved, so that ratios measured in one run compare alike.
BENCH_ARGS ?= --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
  --benchmark_min_time=0.2
BENCH_PIN ?= $(shell command -v taskset >/dev/null && echo taskset -c $$(($$(nproc) - 1)))

.PHONY: bench bench-report build-bench
build-bench:
	bash .ci/install-packages cmake g++ make libbenchmark-dev nlohmann-json3-dev rapidjson-dev libspdlog-dev \
	  gnuplot-nox hyperfine valgrind python3
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)

bench: build-bench
	$(BENCH_PIN) ./build/bench/bench/nodepart_bench $(BENCH_ARGS) --benchmark_out=build/bench/results.json \
	  --benchmark_out_format=json
	python3 bench/ratios.py build/bench/results.json build/bench/lookup.dat
	gnuplot -e "data='build/bench/lookup.dat'; out='build/bench/lookup.svg'" bench/lookup.gnuplot
	@echo "plot: build/bench/lookup.svg"

# Whole program against the static C floor: hyperfine and callgrind.
bench-report: build-bench build-release
	bash bench/report.sh
