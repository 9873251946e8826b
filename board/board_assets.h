// The board's page, script and stylesheet (board/page/), built into the program so that the board
// needs nothing beside it at run time.
#pragma once

#include <cstddef>

namespace ravelin::sim {

struct BoardAsset {
    const char* name;  // the file's name in board/page/, served as /<name>
    const unsigned char* data;
    std::size_t size;
};

extern const BoardAsset kBoardAssets[];
extern const std::size_t kBoardAssetCount;

}  // namespace ravelin::sim
