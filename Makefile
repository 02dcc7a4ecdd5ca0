# The two commands of the README, plus the benchmark and fuzzing builds.
#   make run    installs what is missing, builds and starts the application (ARGS="..." passes arguments)
#   make test   installs what is missing, builds the sanitizer test build and runs every test
JOBS ?= $(shell nproc)
# Most tests spend their time waiting on peers (simulated cameras, loopback servers, timers), so CTest runs
# twice as many of them at once as there are cores.
TEST_JOBS ?= $(shell echo $$(( 2 * $(JOBS) )))
BUILD ?= build
CMAKE_COMMON = -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON

.PHONY: all deps test tsan run demo bench fuzz format check-deps clean

all: test

deps:
	@scripts/install-deps.sh

test: deps
	@cmake -S . -B $(BUILD)/test $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON >/dev/null
	@cmake --build $(BUILD)/test -j $(JOBS)
	@cd $(BUILD)/test && ctest --output-on-failure --timeout 600 -j $(TEST_JOBS)

# The concurrency-heavy tests under ThreadSanitizer, by their test names (<library>:<source>): the
# foundation's task queues, scheduler, threads, HTTP and REST clients, file watcher and logger, and every
# test of the video toolkit, of the VOQ+ library and of the application's model. Only the test programs
# that hold them are built. Suppressions cover only libraries built without ThreadSanitizer; any report
# fails its test.
TSAN_TARGETS ?= kv_foundation_tests kv_video_toolkit_tests voqplus_tests kv_fendra_app_tests
TSAN_TESTS ?= ^(kv_video_toolkit:|voqplus:|kv_fendra_app:model/|kv_foundation:(sys/(task_queue|task_scheduler|timed_task_queue|thread)|net/(http_client|rest_client)|io/file_system_watcher|sys/log)$$)
tsan: deps
	@cmake -S . -B $(BUILD)/tsan $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DKV_TSAN=ON >/dev/null
	@cmake --build $(BUILD)/tsan -j $(JOBS) --target $(TSAN_TARGETS)
	@cd $(BUILD)/tsan && TSAN_OPTIONS="suppressions=$(CURDIR)/scripts/tsan.supp second_deadlock_stack=1" \
		ctest --output-on-failure --timeout 900 -j $(JOBS) -R '$(TSAN_TESTS)'

run: deps
	@cmake -S . -B $(BUILD)/release $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_TESTS=OFF >/dev/null
	@cmake --build $(BUILD)/release -j $(JOBS)
	@scripts/run-app.sh $(BUILD)/release $(ARGS)

# The application beside three simulated cameras on loopback (a new one, a configured one, a fisheye one), which
# stop when it closes.
demo: deps
	@cmake -S . -B $(BUILD)/release $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_TESTS=OFF >/dev/null
	@cmake --build $(BUILD)/release -j $(JOBS)
	@scripts/run-demo.sh $(BUILD)/release $(ARGS)

bench: deps
	@cmake -S . -B $(BUILD)/bench $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release -DKV_BENCH=ON -DKV_TESTS=OFF >/dev/null
	@cmake --build $(BUILD)/bench -j $(JOBS)
	@failed=""; for b in $(BUILD)/bench/bench/*_bench; do echo "== $$b"; $$b || failed="$$failed $$(basename $$b)"; done; \
		if [ -n "$$failed" ]; then echo "failed benchmarks:$$failed"; exit 1; fi

fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B $(BUILD)/fuzz $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DKV_FUZZ=ON -DKV_TESTS=OFF >/dev/null
	@cmake --build $(BUILD)/fuzz -j $(JOBS)
	@echo "libFuzzer targets are in $(BUILD)/fuzz/fuzz (run one with its corpus folder, e.g. fuzz/corpus/<name>)"

# Every #include runs with the order of the libraries and of the foundation's areas, tests included.
check-deps:
	@scripts/check-include-order.py

format:
	@git ls-files '*.h' '*.cpp' '*.hpp' '*.c' | xargs -r clang-format -i

clean:
	rm -rf $(BUILD)
