#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The devices keep their textures, surfaces and buffers in tables indexed by
// handle; slot 0 is never used, so handle 0 means none. A slot is live while
// its `alive` flag is set.

// The live slot of a handle, or null.
template <typename Slot>
Slot *FindLiveSlot(std::vector<Slot> &slots, uint32_t handle)
{
    return handle != 0 && handle < slots.size() && slots[handle].alive ? &slots[handle] : nullptr;
}

template <typename Slot>
const Slot *FindLiveSlot(const std::vector<Slot> &slots, uint32_t handle)
{
    return handle != 0 && handle < slots.size() && slots[handle].alive ? &slots[handle] : nullptr;
}

// Puts a live copy of the slot into the first slot no longer live, or
// appends it when every slot is live; returns its handle. A handle is given
// again only after its slot was let go: the surfaces a frame takes and lets
// go of (a texture's level for a copy, a shadow tile) reuse the same few
// slots, however long the program runs.
template <typename Slot>
uint32_t AddLiveSlot(std::vector<Slot> &slots, const Slot &slot)
{
    for (size_t i = 1; i < slots.size(); ++i) {
        if (!slots[i].alive) {
            slots[i] = slot;
            slots[i].alive = true;
            return static_cast<uint32_t>(i);
        }
    }
    slots.push_back(slot);
    slots.back().alive = true;
    return static_cast<uint32_t>(slots.size() - 1);
}
