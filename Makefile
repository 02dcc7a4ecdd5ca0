# The two commands of the README, plus the benchmark and fuzzing builds.
#   make run    installs what is missing, builds and starts the application (ARGS="..." passes arguments)
#   make test   installs what is missing, builds the sanitizer test build and runs every test
JOBS ?= $(shell nproc)
# Most tests spend their time waiting on peers (simulated cameras, loopback servers, timers), so CTest runs
# twice as many of them at once as there are cores.
TEST_JOBS ?= $(shell echo $$(( 2 * $(JOBS) )))
BUILD ?= build
CMAKE_COMMON = -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON

.PHONY: all deps test tsan run bench fuzz format clean

all: test

deps:
	@scripts/install-deps.sh

test: deps
	@cmake -S . -B $(BUILD)/test $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON >/dev/null
	@cmake --build $(BUILD)/test -j $(JOBS)
	@cd $(BUILD)/test && ctest --output-on-failure --timeout 600 -j $(TEST_JOBS)

# The concurrency-heavy tests under ThreadSanitizer. Suppressions cover only libraries built without it.
TSAN_TESTS ?= TaskQueue|TaskScheduler|TimedTaskQueue|Thread|Mutex|Http|Rest|Voq|Rtp|Scanner|Proxy|Client|Decoder|CameraStream|VideoFrameScheduler|ClockEstimator
tsan: deps
	@cmake -S . -B $(BUILD)/tsan $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DKV_TSAN=ON >/dev/null
	@cmake --build $(BUILD)/tsan -j $(JOBS)
	@cd $(BUILD)/tsan && TSAN_OPTIONS="suppressions=$(CURDIR)/scripts/tsan.supp second_deadlock_stack=1" \
		ctest --output-on-failure --timeout 900 -j $(JOBS) -R '$(TSAN_TESTS)'

run: deps
	@cmake -S . -B $(BUILD)/release $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_TESTS=OFF >/dev/null
	@cmake --build $(BUILD)/release -j $(JOBS)
	@scripts/run-app.sh $(BUILD)/release $(ARGS)

bench: deps
	@cmake -S . -B $(BUILD)/bench $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release -DKV_BENCH=ON -DKV_TESTS=OFF >/dev/null
	@cmake --build $(BUILD)/bench -j $(JOBS)
	@for b in $(BUILD)/bench/bench/*_bench; do echo "== $$b"; $$b || exit 1; done

fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B $(BUILD)/fuzz $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DKV_FUZZ=ON -DKV_TESTS=OFF >/dev/null
	@cmake --build $(BUILD)/fuzz -j $(JOBS)
	@echo "libFuzzer targets are in $(BUILD)/fuzz/fuzz (run one with its corpus folder, e.g. fuzz/corpus/<name>)"

format:
	@git ls-files '*.h' '*.cpp' '*.hpp' '*.c' | xargs -r clang-format -i

clean:
	rm -rf $(BUILD)
