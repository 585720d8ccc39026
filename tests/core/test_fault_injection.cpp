// The fault injection facility itself: each channel sees the calls of the code linked into the
// program and of the shared libraries, fails exactly the armed one, and leaves the rest alone.
// Guards the sweeps against passing because a channel saw nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <thread>

#include "fault_injection.h"

namespace {

using FaultInjection::Channel;

struct Case {
    const char* name;
    Channel channel;
    std::function<bool()> succeeds;  // one call of the channel's kind
};

const Case kCases[] = {
    {"OperatorNewInSharedLibrary", Channel::Allocation,
     [] {
         try {
             std::string s(1000, 'x');  // allocated inside libstdc++
             return s.size() == 1000;
         } catch (const std::bad_alloc&) {
             return false;
         }
     }},
    {"CallocOfLinkedCode", Channel::Allocation,
     [] {
         void* p = std::calloc(10, 10);
         std::free(p);
         return p != nullptr;
     }},
    {"PosixMemalign", Channel::Allocation,
     [] {
         void* p = nullptr;
         const bool ok = posix_memalign(&p, 128, 1000) == 0;
         std::free(p);
         return ok;
     }},
    {"StdThread", Channel::Thread,
     [] {
         try {
             std::thread([] {}).join();
             return true;
         } catch (const std::system_error&) {
             return false;
         }
     }},
    {"IfstreamOpen", Channel::FileIo, [] { return std::ifstream("/proc/self/status").is_open(); }},
    {"Read", Channel::FileIo,
     [] {
         const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);  // fails when armed
         if (fd < 0)
             return false;
         char c;
         const bool ok = ::read(fd, &c, 1) == 1;
         ::close(fd);
         return ok;
     }},
};

class FaultChannel : public testing::TestWithParam<Case> {};

TEST_P(FaultChannel, FailsTheArmedCallOnly) {
    const Case& c = GetParam();
    FaultInjection::Arm(c.channel);
    EXPECT_TRUE(c.succeeds());
    const uint64_t calls = FaultInjection::Disarm(c.channel);
    ASSERT_GE(calls, 1u) << "the channel saw no call";
    EXPECT_FALSE(FaultInjection::Fired(c.channel));

    FaultInjection::Arm(c.channel, calls);
    EXPECT_FALSE(c.succeeds()) << "the last call did not fail";
    FaultInjection::Disarm(c.channel);
    EXPECT_TRUE(FaultInjection::Fired(c.channel));

    FaultInjection::Arm(c.channel, calls + 1);
    EXPECT_TRUE(c.succeeds()) << "a call after the armed point failed";
    FaultInjection::Disarm(c.channel);
    EXPECT_TRUE(c.succeeds()) << "disarmed, yet failing";
}

INSTANTIATE_TEST_SUITE_P(Channels, FaultChannel, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) {
                             return std::string(i.param.name);
                         });

}  // namespace
