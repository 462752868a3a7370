#pragma once

// A test's InSim guest that drives a program's game time: the race tick
// asked for (TINY_GTH answered by SMALL_RTP with the guest's ReqI) and game
// time stepped tick by tick while it is stopped (SMALL_STP, then TINY_GTH
// until the tick is that many ticks further on). Shared by the process
// tests that follow a race one tick at a time.

#include <gtest/gtest.h>

#include <cstdint>

#include "tests/child_process.h"
#include "tests/insim/insim_client.h"
#include "tests/insim/insim_program.h"

namespace insim_process {

class GameTimeDriver {
public:
    // `stepMs`: how long a step may take to reach its tick.
    GameTimeDriver(InSimProgram &program, insim_client::InSimClient &guest, int stepMs, uint8_t firstReqI = 0)
        : program_(program), guest_(guest), stepMs_(stepMs), reqI_(firstReqI)
    {
    }

    // The guest's next ReqI (1..255).
    uint8_t NextReqI()
    {
        reqI_ = static_cast<uint8_t>(reqI_ % 255 + 1);
        return reqI_;
    }

    // The race tick, or -1 without an answer.
    int64_t RaceTick()
    {
        const uint8_t reqI = NextReqI();
        insim_client::Received reply;
        if (!guest_.Send(insim_client::BuildTiny(reqI, insim_client::TinyGth)) ||
            !guest_.Wait(insim_client::IsSmall, insim_client::SmallRtp, reqI, ReplyMs, &reply) ||
            reply.bytes.size() != insim_client::SmallSize) {
            return -1;
        }
        return insim_client::ReadU32(reply.bytes, 4);
    }

    // Steps `ticks` from the tick taken last; false (with a failure) when the
    // race went past it or did not get there.
    bool Step(uint32_t ticks)
    {
        const int64_t target = static_cast<int64_t>(tick_) + ticks;
        if (!guest_.Send(insim_client::BuildSmall(0, insim_client::SmallStp, ticks))) {
            return false;
        }
        int64_t now = tick_;
        child_process::WaitFor(
            [&] {
                now = RaceTick();
                return now < 0 || now >= target;
            },
            stepMs_);
        if (now != target) {
            ADD_FAILURE() << "the race tick after a step of " << ticks << " from " << tick_ << ": " << now << "\n"
                          << program_.Report();
            return false;
        }
        tick_ = static_cast<uint32_t>(target);
        return true;
    }

    uint32_t Tick() const { return tick_; }

protected:
    InSimProgram &program_;
    insim_client::InSimClient &guest_;
    int stepMs_;
    uint8_t reqI_;
    uint32_t tick_ = 0;
};

}  // namespace insim_process
