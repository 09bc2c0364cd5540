#pragma once
// Running part of a test in a forked child (whose memory, limits and system call filters are its
// own), and filtering a system call there: refused as a failing disk would, or trapped.
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace quorvane::test {

// Runs `body` in a forked child and answers the text it returned ("child failed" when it died).
inline std::string in_child(const std::function<std::string()>& body) {
    int channel[2];
    if (::pipe(channel) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        const std::string answer = body();
        (void)!::write(channel[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string answer;
    char chunk[256];
    for (ssize_t got; (got = ::read(channel[0], chunk, sizeof chunk)) > 0;)
        answer.append(chunk, got);
    ::close(channel[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return "child failed";
    }
    return answer;
}

// Filters the system call `call` for the rest of this process: `action` (a SECCOMP_RET_ value)
// instead of the call, for every descriptor or, with `only_fd`, for that one alone. The process
// makes native system calls only, so the call's number alone picks it.
inline bool filter_call(int call, unsigned action, int only_fd = -1) {
    const bool any = only_fd < 0;
    std::vector<sock_filter> filter = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        // Not the call: on to the last instruction.
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(call), 0,
                 static_cast<__u8>(any ? 1 : 3)),
    };
    if (!any) {
        filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])));
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(only_fd), 0, 1));
    }
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, action));
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Makes `call` fail with `error`, as a system or a disk that refuses it would.
inline bool refuse_call(int call, int error, int only_fd = -1) {
    return filter_call(call, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & 0xffff), only_fd);
}

}  // namespace quorvane::test
