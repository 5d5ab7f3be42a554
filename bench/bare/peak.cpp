// Runs a program and writes its peak resident size in kB into a file.
// usage: qn_peak RESULT PROGRAM [ARGS...]; the exit code is the program's.
//
// A program started straight from the benchmark reports at least the
// benchmark's own size: at exec the kernel keeps the high-water mark of the
// memory the new image replaces, and a spawned child replaces its parent's.
// Forked from this small process instead, the child's figure is its own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) return 2;
  FILE* f = std::fopen(argv[1], "w");
  if (!f) return 2;
  std::fprintf(f, "%ld\n", usage.ru_maxrss);
  std::fclose(f);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
