/*
 * Keeps two intrusive singly linked lists over the pool's nodes: a LIFO free list and a FIFO ready
 * queue with head and tail. Every helper assumes the caller holds the queue mutex.
 */
#include "frame_pool.h"

namespace Korvane {

LinkNode* FrameQueue::popFreeLocked() {
    LinkNode* node = free_head;
    if (node) {
        free_head = node->next;
        node->next = nullptr;
    }
    return node;
}

void FrameQueue::pushFreeLocked(LinkNode* node) {
    node->next = free_head;
    node->place = NodePlace::Free;
    free_head = node;
}

LinkNode* FrameQueue::popReadyLocked() {
    LinkNode* node = ready_head;
    if (node) {
        ready_head = node->next;
        // Emptying the queue must also clear the tail. Otherwise appendReadyLocked would link onto
        // a node no longer queued.
        if (!ready_head)
            ready_tail = nullptr;
        node->next = nullptr;
    }
    return node;
}

void FrameQueue::appendReadyLocked(LinkNode* node) {
    node->next = nullptr;
    node->place = NodePlace::Ready;
    if (ready_tail) {
        ready_tail->next = node;
    } else {
        ready_head = node;
    }
    ready_tail = node;
}

LinkNode* FrameQueue::findLocked(const KorvaneFrameBuffer* frame) {
    // Scans every node, so a frame from another pool, or any foreign pointer, yields null.
    for (auto& node : nodes) {
        if (node->frame.get() == frame)
            return node.get();
    }
    return nullptr;
}

}  // namespace Korvane
