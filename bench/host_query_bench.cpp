// The host's answer to a UDP host query with all five parts: any program
// may send these, so a flood of them must cost the host little.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "net/host_query.h"
#include "net/join_messages.h"
#include "net/socket_layer.h"

namespace {

void MakeBenchHostQuery(uint8_t query[HostQueryBytes])
{
    std::memset(query, 0, HostQueryBytes);
    query[0] = HostQueryBytes;
    query[1] = 2;
    WriteLe16(query + 2, 0x4242);
    WriteLe16(query + 4, HostQueryAllParts);
    WriteLe16(query + 6, NetProtocolWord);
    std::memcpy(query + 8, NetVersionStamp, sizeof(NetVersionStamp));
}

// The whole answer as the host gives it (its state read, the answer built),
// without the system's send: the UDP socket is closed here.
void BM_AnswerHostQueryAllParts(benchmark::State &state)
{
    uint8_t query[HostQueryBytes];
    MakeBenchHostQuery(query);
    const NetSocket saved = UdpSocket;
    UdpSocket = NoNetSocket;
    for (auto _ : state) {
        AnswerHostQuery(NetAddress{NetLoopbackIp, 29999}, query, HostQueryBytes);
        benchmark::ClobberMemory();
    }
    UdpSocket = saved;
}
BENCHMARK(BM_AnswerHostQueryAllParts);

void BM_BuildHostQueryAnswerAllParts(benchmark::State &state)
{
    uint8_t query[HostQueryBytes];
    MakeBenchHostQuery(query);
    HostQueryFacts facts;
    facts.hostName = "KZV benchmark host";
    facts.trackName = "blackwood";
    uint8_t answer[HostQueryAnswerMax];
    for (auto _ : state) {
        benchmark::DoNotOptimize(BuildHostQueryAnswer(answer, query, HostQueryBytes, facts));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BuildHostQueryAnswerAllParts);

}  // namespace
