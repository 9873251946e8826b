#include "counting_allocator.h"

#include <cstdint>
#include <cstdlib>
#include <new>

namespace ravelin::bench {

namespace {
// The benchmarks run on one thread.
std::size_t g_inUse = 0;
std::size_t g_peak = 0;

// Each block carries its size in front of it, so that counting costs a few additions and no
// call into the heap (the plain way allocates a lot, and a dearer count would slow it most).
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* Allocate(std::size_t size) noexcept {
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (block == nullptr) return nullptr;
    *reinterpret_cast<std::size_t*>(block) = size;
    g_inUse += size;
    if (g_inUse > g_peak) g_peak = g_inUse;
    return block + kHeader;
}

void Release(void* pointer) noexcept {
    if (pointer == nullptr) return;
    unsigned char* block = static_cast<unsigned char*>(pointer) - kHeader;
    g_inUse -= *reinterpret_cast<std::size_t*>(block);
    std::free(block);
}

void* AllocateOrThrow(std::size_t size) {
    void* block = Allocate(size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}
}  // namespace

std::size_t HeapInUse() {
    return g_inUse;
}

std::size_t HeapPeak() {
    return g_peak;
}

void ResetHeapPeak() {
    g_peak = g_inUse;
}

}  // namespace ravelin::bench

void* operator new(std::size_t size) {
    return ravelin::bench::AllocateOrThrow(size);
}
void* operator new[](std::size_t size) {
    return ravelin::bench::AllocateOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return ravelin::bench::Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return ravelin::bench::Allocate(size);
}
void operator delete(void* block) noexcept {
    ravelin::bench::Release(block);
}
void operator delete[](void* block) noexcept {
    ravelin::bench::Release(block);
}
void operator delete(void* block, std::size_t) noexcept {
    ravelin::bench::Release(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    ravelin::bench::Release(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    ravelin::bench::Release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    ravelin::bench::Release(block);
}
