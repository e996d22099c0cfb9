#include "viewer/core/crew.h"

#include <sched.h>

#include <algorithm>
#include <system_error>

namespace velko {

Crew::Crew(unsigned helpers) {
    for (unsigned k = 0; k < helpers; ++k) {
        try {
            // A helper that starts late must still see the first job as new.
            helpers_.emplace_back([this, first = generation_] { Serve(first); });
        } catch (const std::system_error&) {
            break;  // the caller does the work alone
        }
    }
}

Crew::~Crew() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : helpers_) t.join();
}

// Takes tasks of the current job until none is left; called with the lock held.
void Crew::Work() {
    while (next_task_ < tasks_) {
        const size_t task = next_task_++;
        mutex_.unlock();
        (*job_)(task);
        mutex_.lock();
    }
}

void Crew::Serve(size_t seen) {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
        if (stopping_) return;
        seen = generation_;
        ++busy_;
        Work();
        if (--busy_ == 0) done_.notify_all();
    }
}

void Crew::Run(size_t tasks, const std::function<void(size_t)>& job) {
    std::unique_lock lock(mutex_);
    job_ = &job;
    tasks_ = tasks;
    next_task_ = 0;
    ++generation_;
    wake_.notify_all();
    Work();
    done_.wait(lock, [&] { return busy_ == 0; });
    job_ = nullptr;
    tasks_ = 0;
}

unsigned UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return unsigned(std::max(CPU_COUNT(&set), 1));
}

}  // namespace velko
