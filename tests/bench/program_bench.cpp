// The whole program on the demonstration disc: 3600 headless frames with the
// software renderer, as the README's command runs them (start-up included),
// with the interpreter's idle-loop skip and, for comparison, without it
// (QEL_TEST_IDLE_SKIP=0). The demo waits for every frame by polling I_STAT.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Times a child process from fork to exit, once per benchmark iteration, and reports the wall time
// with averaged CPU time and frame rate. run_program makes one launch and hands its times back by
// reference; demo_disc_frames sums them and stops at the first failed run.
constexpr int demo_frames = 3600;

// Runs the program in a scratch folder of its own; false when it failed.
bool run_program(const std::vector<std::string>& arguments, bool idle_skip, double& seconds, double& cpu) {
    // mkdtemp replaces the X's in place, so the folder name can be read from pattern only after
    // the call.
    std::string pattern = (fs::temp_directory_path() / "qel_bench_XXXXXX").string();
    if (!mkdtemp(pattern.data())) return false;
    const fs::path folder = pattern;
    std::ofstream(folder / "qel.ini") << "# benchmark\n";
    // RUSAGE_CHILDREN adds up all children waited for so far, so this run's share is the
    // difference of two readings, the second taken after waitpid.
    rusage before {};
    getrusage(RUSAGE_CHILDREN, &before);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0) _exit(120);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        unsetenv("DISPLAY");
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (idle_skip)
            unsetenv("QEL_TEST_IDLE_SKIP");
        else
            setenv("QEL_TEST_IDLE_SKIP", "0", 1);
        std::vector<std::string> args = arguments;
        // argv borrows the characters of args and program, so neither may change between here and
        // execv.
        std::vector<char*> argv;
        static std::string program = QEL_PROGRAM;
        argv.push_back(program.data());
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails; the non-zero status makes the parent return false.
        _exit(121);
    }
    int status = 0;
    // A failed fork gives -1, which waitpid would take as "any child", hence the pid test.
    const bool waited = pid > 0 && waitpid(pid, &status, 0) == pid;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage after {};
    getrusage(RUSAGE_CHILDREN, &after);
    // The microsecond part may be negative: from 2.9 s to 3.1 s gives 1 - 0.8 = 0.2 s.
    cpu = (double)(after.ru_utime.tv_sec - before.ru_utime.tv_sec) +
          (double)(after.ru_stime.tv_sec - before.ru_stime.tv_sec) +
          1e-6 * (double)(after.ru_utime.tv_usec - before.ru_utime.tv_usec + after.ru_stime.tv_usec -
                          before.ru_stime.tv_usec);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return waited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void demo_disc_frames(benchmark::State& state, bool idle_skip) {
    // The child changes folder before execv, so a relative disc path would be looked up in the
    // scratch folder.
    const std::vector<std::string> arguments = {"--headless", "--disc", std::string(QEL_TEST_DISC_DIR) + "/demo.cue",
                                                "--frames", std::to_string(demo_frames), "--sw"};
    double total = 0, total_cpu = 0;
    for (auto _ : state) {
        double seconds = 0, cpu = 0;
        if (!run_program(arguments, idle_skip, seconds, cpu)) {
            state.SkipWithError("the program did not run the demo disc to its frame limit");
            return;
        }
        state.SetIterationTime(seconds);
        total += seconds;
        total_cpu += cpu;
    }
    const double runs = (double)state.iterations();
    state.counters["seconds"] = total / runs;
    state.counters["cpu_seconds"] = total_cpu / runs;
    // Five runs taking 60 s in total give 3600 * 5 / 60 = 300.
    state.counters["frames_per_second"] = demo_frames * runs / total;
}

}  // namespace

BENCHMARK_CAPTURE(demo_disc_frames, idle_skip, true)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK_CAPTURE(demo_disc_frames, every_pass_run, false)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);
