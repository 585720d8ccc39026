#pragma once
// The camera's frame pool: three reusable frame objects and one capture buffer.
//
// Threading contract. The capture thread and the caller's thread meet here.
//  - FrameQueue::mutex guards the free list, the ready queue, `nodes` and every node's `place`.
//  - FramePool::mutex guards `ready_count` and pairs with `ready_cond`.
// The two mutexes are never held together: each step takes one, works and releases it.
// `ready_count` counts ready frames not yet claimed; claiming (decrement) always happens before
// the matching pop from the ready queue, so a claimed node is always there to pop.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "korvane/frame_buffer.h"

namespace Korvane {

struct FrameQueue {
    LinkNode* free_head = nullptr;                 // LIFO of nodes nobody uses
    LinkNode* ready_head = nullptr;                // oldest ready node
    LinkNode* ready_tail = nullptr;                // newest ready node
    std::vector<std::unique_ptr<LinkNode>> nodes;  // every node of the pool
    std::mutex mutex;

    // Pops the free-list head, or null. Caller holds `mutex`.
    LinkNode* popFreeLocked();
    // Pushes `node` on the free list. Caller holds `mutex`.
    void pushFreeLocked(LinkNode* node);
    // Pops the oldest ready node, or null. Caller holds `mutex`.
    LinkNode* popReadyLocked();
    // Appends `node` to the ready queue. Caller holds `mutex`.
    void appendReadyLocked(LinkNode* node);
    // The node owning `frame`, or null. Caller holds `mutex`.
    LinkNode* findLocked(const KorvaneFrameBuffer* frame);
};

struct FramePool {
    std::unique_ptr<FrameQueue> queue;
    std::unique_ptr<CacheData> cache;  // capture buffer of one whole raw frame
    uint8_t node_count = 3;
    std::mutex mutex;  // guards ready_count
    std::condition_variable ready_cond;
    int32_t ready_count = 0;
    int32_t ready_limit = 3;

    // Builds a pool whose nodes are made by `makeFrame`, all on the free list.
    template <typename MakeFrame>
    FramePool(uint32_t cacheWidth, uint32_t cacheRows, MakeFrame makeFrame)
        : queue(std::make_unique<FrameQueue>()),
          cache(std::make_unique<CacheData>(cacheWidth, cacheRows)) {
        for (uint8_t i = 0; i < node_count; ++i) {
            auto node = std::make_unique<LinkNode>();
            node->frame = makeFrame();
            queue->pushFreeLocked(node.get());
            queue->nodes.push_back(std::move(node));
        }
    }
};

}  // namespace Korvane
