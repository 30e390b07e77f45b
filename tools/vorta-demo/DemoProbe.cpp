#include "DemoProbe.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <vector>

extern char** environ;

namespace {

// Runs the program with its arguments (no shell: the path is passed as it is) and returns its
// standard output; false when it cannot start or exits non-zero.
bool RunCapture(const std::vector<std::string>& args, std::string& out)
{
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", 0, 0);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return false;
    }
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

DemoProbeResult ProbeVideo(const std::string& strPath)
{
    DemoProbeResult r;
    std::string out;
    // One line "codec,frames" for the first video stream, then one line with the duration.
    if (!RunCapture({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                     "stream=codec_name,nb_read_frames:format=duration", "-of", "csv=p=0", strPath},
                    out))
        return r;
    std::istringstream lines(out);
    std::string streamLine, durationLine;
    std::getline(lines, streamLine);
    std::getline(lines, durationLine);
    const size_t comma = streamLine.find(',');
    if (comma == std::string::npos) return r;
    r.strCodec = streamLine.substr(0, comma);
    r.nFrames = std::atoi(streamLine.c_str() + comma + 1);
    r.dSeconds = std::atof(durationLine.c_str());
    r.bOk = !r.strCodec.empty();
    return r;
}
