#pragma once

// Counts the heap allocations a program makes while `CountingAllocations` is
// set, by replacing the global allocation functions. Include it in exactly one
// source file of a program (a test or a benchmark program).

#include <cstdlib>
#include <new>

#include "tests/allocation_count.h"

void *operator new(std::size_t size)
{
    if (CountingAllocations.load(std::memory_order_relaxed)) {
        AllocationCount.fetch_add(1, std::memory_order_relaxed);
    }
    void *p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}
void *operator new[](std::size_t size)
{
    return operator new(size);
}
void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    if (CountingAllocations.load(std::memory_order_relaxed)) {
        AllocationCount.fetch_add(1, std::memory_order_relaxed);
    }
    return std::malloc(size == 0 ? 1 : size);
}
void *operator new[](std::size_t size, const std::nothrow_t &tag) noexcept
{
    return operator new(size, tag);
}
// Every delete form frees here, out of line, so that no inlined pair looks
// mismatched to the compiler.
[[gnu::noinline]] inline void FreeCountedBlock(void *p)
{
    std::free(p);
}
void operator delete(void *p) noexcept
{
    FreeCountedBlock(p);
}
void operator delete[](void *p) noexcept
{
    FreeCountedBlock(p);
}
void operator delete(void *p, std::size_t) noexcept
{
    FreeCountedBlock(p);
}
void operator delete[](void *p, std::size_t) noexcept
{
    FreeCountedBlock(p);
}
void operator delete(void *p, const std::nothrow_t &) noexcept
{
    FreeCountedBlock(p);
}
void operator delete[](void *p, const std::nothrow_t &) noexcept
{
    FreeCountedBlock(p);
}
