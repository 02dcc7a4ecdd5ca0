# The two commands of the README, plus the benchmark and fuzzing builds.
#   make run    installs what is missing, builds and starts the application (ARGS="..." passes arguments)
#   make test   installs what is missing, builds the sanitizer test build and runs every test
JOBS ?= $(shell nproc)
# Most tests spend their time waiting on peers (simulated cameras, loopback servers, timers): a whole run
# keeps about a fifth of a core busy per test. CTest runs twice as many of them at once as there are cores,
# and at least eight, so that a machine of two cores does not wait out their peers four at a time.
TEST_JOBS ?= $(shell j=$$(( 2 * $(JOBS) )); [ $$j -ge 8 ] || j=8; echo $$j)
BUILD ?= build
CMAKE_COMMON = -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON

.PHONY: all deps test tsan clang-build run demo bench fuzz clang-check compdb format format-check check-deps clean

all: test

deps:
	@scripts/install-deps.sh

test: deps
	@cmake -S . -B $(BUILD)/test $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON >/dev/null
	@cmake --build $(BUILD)/test -j $(JOBS)
	@cd $(BUILD)/test && ctest --output-on-failure --timeout 600 -j $(TEST_JOBS)

# The concurrency-heavy tests under ThreadSanitizer, by their test names (<library>:<source>): the
# foundation's task queues, scheduler, threads, child processes (a thread per child), location thread, HTTP
# and REST clients, network connectivity (its D-Bus signal thread), file watcher, file releaser of the atomic
# batches, logger, tile cache, audio and connectivity; the file picker's worker; every test of the video
# toolkit, of the VOQ+ library and of the calibration; and the application's model, Dropbox service and
# export worker, the QR decoder and webcam capture, the project import's thread and the project storage
# with every case of its Dropbox sync worker; and the program itself, built with ThreadSanitizer, through
# three whole journeys (a first start to a configured camera, a visit to the live picture with the exported
# report, a project to Dropbox and back), where a report fails the program's exit and so its journey. Only
# the test programs that hold them are built. Suppressions cover only libraries built without ThreadSanitizer and one descriptor it cannot follow;
# any report fails its test. They run as many at once as `make test`'s, since they wait on peers as much.
# The build is clang's and also makes every library, tool and program, the libFuzzer targets (here in one
# program with a link per target, fuzz/CMakeLists.txt) and the benchmarks (here unoptimised, since they are
# only built), all with ThreadSanitizer, which `make clang-check` then checks: one build serves both checks.
TSAN_TARGETS ?= kv_foundation_tests kv_video_toolkit_tests voqplus_tests kv_fendra_app_tests kv_calibration_tests \
	kv_app_toolkit_tests
TSAN_JOURNEYS = app/journeys_program:JourneysProgramTest\.AFirstStartAddsThreeCamerasAndConfiguresTheFreshOne|app/journeys_by_hand_program:JourneysByHandProgramTest\.TheSnapshotOfAVisitToTheLivePictureIsDatedToday|projectconfiguration/project_workspace_program
# One kill-point scenario runs under ThreadSanitizer (the sync worker, the fake service and a client ended and
# started again, about 90 CPU-seconds); the other five cost as much each and run under AddressSanitizer only.
TSAN_KILL_POINTS = dropbox_sync_kill_points:DropboxSyncKillPointTest\.ANewProjectWithALateCameraFileLosesNothingAtAnyKillOfTheMaker
TSAN_FENDRA = ($(TSAN_JOURNEYS))$$|model/|cloud/|export/|devicemanagement/adding/(qr_code_decoder|webcam_capture_manager)$$|projects/project_screens_logic$$|projects/projectIO/connectors/(cloud_file_name|connector_file_system|connector_file_system_failure.*|dropbox_sync_crash.*|$(TSAN_KILL_POINTS)|dropbox_sync_file|dropbox_sync_file_store|sync_file_names|sync_result_queue|sync_notices|pending_uploads|project_folder_registry|downloaded_files|sync_job_buffers|requested_info_mailbox|sync_info_requests|sync_transfer_completions|sync_error_handling|sync_resumption|open_sync_files|dropbox_sync_manager.*|connector_dropbox.*)$$
TSAN_FOUNDATION = sys/(task_queue|task_scheduler|timed_task_queue|thread|log|shell|motion_manager)|net/(http_client|rest_client|connectivity_manager)|io/file_system_watcher|io/atomic_file_batch|map/.*|audio/audio|connectivity/.*
TSAN_TESTS ?= ^(kv_video_toolkit:|voqplus:|kv_calibration:|kv_fendra_app:($(TSAN_FENDRA))|kv_foundation:($(TSAN_FOUNDATION))$$|kv_app_toolkit:platform/file_picker$$)
kv_empty :=
kv_space := $(kv_empty) $(kv_empty)
CLANG_BUILD = $(BUILD)/tsan
clang-build: deps
	@CC=clang CXX=clang++ cmake -S . -B $(CLANG_BUILD) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DKV_TSAN=ON \
		-DKV_FUZZ=ON -DKV_FUZZ_SANITIZERS= -DKV_FUZZ_COVERAGE=OFF -DKV_BENCH=ON \
		-DKV_TEST_PROGRAMS="$(subst $(kv_space),;,$(strip $(TSAN_TARGETS)))" >/dev/null
	@cmake --build $(CLANG_BUILD) -j $(JOBS)
# The kill tests save in a forked child of a test that runs threads, and a whole save of many files flushes
# them on threads of its own: ThreadSanitizer lets such a child start threads (die_after_fork=0).
tsan: clang-build
	@cd $(CLANG_BUILD) && \
		TSAN_OPTIONS="suppressions=$(CURDIR)/scripts/tsan.supp second_deadlock_stack=1 die_after_fork=0" \
		ctest --output-on-failure --timeout 900 -j $(TEST_JOBS) -R '$(TSAN_TESTS)'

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

# The clang build that CI runs: every library, tool and program with the libFuzzer targets and the
# benchmarks (in the ThreadSanitizer build above, which is clang's: `make test` replays every corpus under
# AddressSanitizer and UndefinedBehaviorSanitizer), then every fuzz target once over its seed corpus through
# libFuzzer's main.
# The replays start no threads of their own: ThreadSanitizer's second at exit, left for other threads'
# reports, is not waited out after each of the targets.
clang-check: clang-build
	@TSAN_OPTIONS="atexit_sleep_ms=0" scripts/replay-fuzz-corpora.sh $(CLANG_BUILD)/fuzz fuzz/corpus

# Every #include runs with the order of the libraries and of the foundation's areas, tests included; the
# libraries' forward-declarations headers match the types their headers define.
check-deps:
	@scripts/check-include-order.py
	@scripts/generate-forward-headers.py --check

# A compilation database with one entry per source file (the builds compile unity batches), for clangd and
# clang-tidy (configured for clang, whose options they understand): compile_commands.json at the top of the tree.
# The entries of the tests and of the libraries name their shared precompiled headers, which are built here so
# that they parse.
compdb: deps
	@CC=clang CXX=clang++ cmake -S . -B $(BUILD)/compdb $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug \
		-DKV_UNITY_BUILD=OFF -DKV_BENCH=ON >/dev/null
	@cmake --build $(BUILD)/compdb --target kv_test_pch kv_library_pch >/dev/null
	@cmake --build $(BUILD)/compdb --target kv_text_ids >/dev/null
	@cp $(BUILD)/compdb/compile_commands.json compile_commands.json
	@echo "compile_commands.json: $$(grep -c '"file"' compile_commands.json) source files"

format:
	@git ls-files '*.h' '*.cpp' '*.hpp' '*.c' | xargs -r clang-format -i

# Fails, naming the files, when a source is not as `make format` leaves it.
format-check:
	@git ls-files '*.h' '*.cpp' '*.hpp' '*.c' | xargs -r -n 64 -P 4 clang-format --dry-run --Werror

clean:
	rm -rf $(BUILD)
