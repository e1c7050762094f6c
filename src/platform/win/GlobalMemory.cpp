/*
 * Hands out heap blocks behind handles and keeps the live ones in one map that owns them. A handle
 * is the block's own address. Locking, unlocking, sizing and freeing look it up in the map before
 * touching the block, so an address not listed there is not dereferenced.
 */
#include "platform/win/GlobalMemory.h"

#include <memory>
#include <new>
#include <unordered_map>

namespace win {

struct GlobalBlock {
    std::unique_ptr<std::byte[]> bytes;
    std::size_t size = 0;
    int locks = 0;
};

namespace {

std::unordered_map<GlobalBlock*, std::unique_ptr<GlobalBlock>>& blocks() {
    static std::unordered_map<GlobalBlock*, std::unique_ptr<GlobalBlock>> live;
    return live;
}

GlobalBlock* find(HGLOBAL h) {
    auto it = blocks().find(h);
    return it == blocks().end() ? nullptr : it->second.get();
}

} // namespace

HGLOBAL GlobalAlloc(UINT flags, std::size_t bytes) {
    auto block = std::make_unique<GlobalBlock>();
    // A request for zero bytes still gets one byte of storage, while GlobalSize reports 0.
    const std::size_t n = bytes == 0 ? 1 : bytes;
    block->bytes.reset((flags & GMEM_ZEROINIT) ? new (std::nothrow) std::byte[n]()
                                               : new (std::nothrow) std::byte[n]);
    if (!block->bytes) {
        return nullptr;
    }
    block->size = bytes;
    GlobalBlock* h = block.get();
    blocks().emplace(h, std::move(block));
    return h;
}

void* GlobalLock(HGLOBAL h) {
    GlobalBlock* b = find(h);
    if (!b) {
        return nullptr;
    }
    ++b->locks;
    return b->bytes.get();
}

BOOL GlobalUnlock(HGLOBAL h) {
    GlobalBlock* b = find(h);
    if (!b || b->locks == 0) {
        return FALSE;
    }
    --b->locks;
    // After two locks the first unlock gives TRUE and the second FALSE, which is also the answer
    // for an invalid handle.
    return b->locks > 0 ? TRUE : FALSE;
}

std::size_t GlobalSize(HGLOBAL h) {
    GlobalBlock* b = find(h);
    return b ? b->size : 0;
}

HGLOBAL GlobalFree(HGLOBAL h) {
    if (!find(h)) {
        return h;
    }
    // Destroys the bytes too, whatever the lock count, so pointers from GlobalLock end here.
    blocks().erase(h);
    return nullptr;
}

std::size_t GlobalBlockCount() { return blocks().size(); }

} // namespace win
