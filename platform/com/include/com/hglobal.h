// Global memory blocks: a handle that stands for a block of bytes which is
// locked to reach its data. Memory streams live on movable blocks.
#pragma once

#include "com/types.h"

struct HGLOBAL__;
using HGLOBAL = HGLOBAL__*;

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_NODISCARD = 0x0020;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;

// A movable block's handle is not its address (lock it); a fixed block's
// handle is its address. nullptr on failure.
HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
// Resizes a block; with GMEM_ZEROINIT the bytes added are zero. A locked
// block, or a fixed one, may only move when GMEM_MOVEABLE is given. Returns
// the (possibly new) handle, nullptr on failure (the block is unchanged).
HGLOBAL GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags);
// The block's data (counted lock), nullptr for a bad handle.
void* GlobalLock(HGLOBAL hMem);
// Gives back one lock; TRUE while the block stays locked.
BOOL GlobalUnlock(HGLOBAL hMem);
// The block's size in bytes (exactly what was asked for), 0 for a bad handle.
SIZE_T GlobalSize(HGLOBAL hMem);
// nullptr on success, the handle when it is not a live block.
HGLOBAL GlobalFree(HGLOBAL hMem);
