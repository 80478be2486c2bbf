# SPDX-License-Identifier: MIT
# The two commands a newcomer needs: `make run` and `make test`.
SHELL := /bin/bash
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: run test build-release build-debug clean install uninstall

run: build-release
	./build/release/nodepart

test: build-debug
	ctest --preset debug -j $(JOBS)

build-release:
	bash .ci/install-packages cmake g++ make libyaml-cpp-dev nlohmann-json3-dev
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

build-debug:
	bash .ci/install-packages cmake g++ make libgtest-dev libyaml-cpp-dev nlohmann-json3-dev
	cmake --preset debug
	cmake --build --preset debug -j $(JOBS)

clean:
	rm -rf build

# GNU-style install of what the Debian packages hold (programs, man pages, bash and zsh
# completions, libraries, headers, CMake package, nodepart.pc, the Python module) under
# $(DESTDIR)$(PREFIX), from a Release build of its own configured for $(PREFIX). The files
# installed and the directories the install made are kept in build/install/, so that
# `make uninstall` removes exactly those.
PREFIX ?= /usr/local
INSTALL_BUILD := build/install
install:
	bash .ci/install-packages cmake g++ make libyaml-cpp-dev nlohmann-json3-dev pybind11-dev \
	  python3-dev
	cmake -S . -B $(INSTALL_BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$(PREFIX)" \
	  -DNODEPART_WITH_PYTHON=ON
	cmake --build $(INSTALL_BUILD) -j $(JOBS)
	mkdir -p "$(DESTDIR)/"
	@d=$$(cd "$(DESTDIR)/" && pwd); find "$$d$(PREFIX)" -type d 2>/dev/null | sort >$(INSTALL_BUILD)/dirs-before
	DESTDIR="$(DESTDIR)" cmake --install $(INSTALL_BUILD)
	@d=$$(cd "$(DESTDIR)/" && pwd); \
	  sed "s|^$$d||; s|^//*|/|" $(INSTALL_BUILD)/install_manifest.txt | sort >$(INSTALL_BUILD)/installed-files; \
	  find "$$d$(PREFIX)" -type d | sort | comm -13 $(INSTALL_BUILD)/dirs-before - | \
	  sed "s|^$$d||; s|^//*|/|" >$(INSTALL_BUILD)/installed-dirs
	@echo "installed $$(wc -l <$(INSTALL_BUILD)/installed-files) files under $(DESTDIR)$(PREFIX)"

uninstall:
	@test -f $(INSTALL_BUILD)/installed-files || { echo "nothing installed by make install" >&2; exit 1; }
	@while IFS= read -r f; do rm -f "$(DESTDIR)$$f"; done <$(INSTALL_BUILD)/installed-files
	@sort -r $(INSTALL_BUILD)/installed-dirs | while IFS= read -r d; do \
	  rmdir "$(DESTDIR)$$d" 2>/dev/null || true; done
	@echo "removed $$(wc -l <$(INSTALL_BUILD)/installed-files) files and the directories make install made"
	rm -f $(INSTALL_BUILD)/installed-files $(INSTALL_BUILD)/installed-dirs

# Runs each libFuzzer target for FUZZ_SECONDS, JOBS at a time, starting from the seeds in
# fuzz/corpus/, with the dictionary fuzz/<target>.dict when there is one (fuzz/run.sh).
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := escape structured record time delivery nodeset slurm_conf groups_conf topology_conf

.PHONY: fuzz
fuzz:
	bash .ci/install-packages clang libclang-rt-14-dev nlohmann-json3-dev libyaml-cpp-dev
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS) --target $(addsuffix _fuzz,$(FUZZ_TARGETS))
	bash fuzz/run.sh $(FUZZ_SECONDS) $(JOBS) $(FUZZ_TARGETS)

# The benchmark suite, the instructions per record of its record cases, their ratios against the
# targets, the lookup plot, and nodepart-nodeset against nodeset on node groups (whole process).
# Pinned to one core, repeated and interleaved, so that ratios measured in one run compare alike.
BENCH_ARGS ?= --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
  --benchmark_min_time=0.2
# The scale benchmarks: shorter runs, as their set-up (managers of up to 10^6 members) is long.
SCALE_BENCH_ARGS ?= --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
  --benchmark_min_time=0.1
BENCH_PIN ?= $(shell command -v taskset >/dev/null && echo taskset -c $$(($$(nproc) - 1)))

.PHONY: bench bench-instructions bench-report build-bench
build-bench:
	bash .ci/install-packages cmake g++ make libbenchmark-dev nlohmann-json3-dev rapidjson-dev \
	  gnuplot-nox hyperfine valgrind python3 libfmt-dev libspdlog-dev libslurm-dev \
	  clustershell libyaml-cpp-dev pybind11-dev python3-dev
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)

bench: build-bench build-release
	$(BENCH_PIN) ./build/bench/bench/nodepart_bench $(BENCH_ARGS) --benchmark_out=build/bench/results.json \
	  --benchmark_out_format=json
	bash bench/instructions.sh build/bench/bench/nodepart_instructions build/bench/instructions.json
	python3 bench/ratios.py build/bench/results.json build/bench/instructions.json \
	  build/bench/lookup.dat
	gnuplot -e "data='build/bench/lookup.dat'; out='build/bench/lookup.svg'" bench/lookup.gnuplot
	@echo "plot: build/bench/lookup.svg"
	$(BENCH_PIN) ./build/bench/bench/nodepart_scale_bench $(SCALE_BENCH_ARGS) \
	  --benchmark_out=build/bench/scale.json --benchmark_out_format=json
	python3 bench/scale_ratios.py build/bench/scale.json build/bench/scale_lookups.dat \
	  build/bench/scale_growth.dat
	gnuplot -e "lookups='build/bench/scale_lookups.dat'; growth='build/bench/scale_growth.dat'; \
	  out='build/bench/scale.svg'" bench/scale.gnuplot
	@echo "plot: build/bench/scale.svg"
	$(BENCH_PIN) ./build/bench/bench/nodeset_bench $(BENCH_ARGS) \
	  --benchmark_out=build/bench/nodeset_results.json --benchmark_out_format=json
	python3 bench/nodeset_ratios.py build/bench/nodeset_results.json
	$(BENCH_PIN) ./build/bench/bench/groups_bench $(BENCH_ARGS) \
	  --benchmark_out=build/bench/groups_results.json --benchmark_out_format=json
	python3 bench/groups_ratios.py build/bench/groups_results.json build/bench/bench/groups_bench
	python3 bench/groups_report.py

# Instructions per record for each record case (callgrind): the steady figure on a noisy machine.
bench-instructions: build-bench
	bash bench/instructions.sh build/bench/bench/nodepart_instructions build/bench/instructions.json

# The performance targets' table from one run (build/bench/targets.md), then the whole program
# against the static C floor, nodepart-nodeset against ClusterShell's nodeset, and
# nodepart-partitions on 10^6 nodes against a Python reading and the node-set code alone, and node
# groups against nodeset: hyperfine or interleaved runs, callgrind and peak memory.
bench-report: build-bench build-release
	BENCH_ARGS="$(BENCH_ARGS)" SCALE_BENCH_ARGS="$(SCALE_BENCH_ARGS)" python3 bench/targets_report.py
	bash bench/report.sh
	bash bench/nodeset_report.sh
	bash bench/partitions_report.sh
	python3 bench/groups_report.py
	PYTHONPATH=build/release/python /usr/bin/python3 bench/python_bench.py
	PYTHONPATH=build/release/python /usr/bin/python3 bench/python_manager_bench.py

# Static checks: the license line in every source file, a changelog section for the project's
# version, clang-format over every C and C++ source, and clang-tidy over every translation unit
# of the debug build (.ci/lint).
LINT_JOBS ?= 8

.PHONY: lint
lint:
	bash .ci/install-packages cmake g++ make libgtest-dev clang-tidy clang-format libyaml-cpp-dev \
	  nlohmann-json3-dev
	LINT_JOBS=$(LINT_JOBS) bash .ci/lint

# The Debian packages libnodepart0, libnodepart-dev, nodepart and python3-nodepart, built by CPack
# into build/package/debs/.
.PHONY: package
package:
	bash .ci/install-packages cmake g++ make dpkg-dev file gzip libyaml-cpp-dev nlohmann-json3-dev \
	  pybind11-dev python3-dev
	cmake --preset package -DNODEPART_WITH_PYTHON=ON
	cmake --build --preset package -j $(JOBS)
	rm -rf build/package/debs
	cpack --preset package
