#include <gtest/gtest.h>

#include <cstdint>

#include "foundation/array.h"
#include "platform/draw.h"
#include "platform/tests/draw_fixture.h"

namespace vertex_batch_test {

namespace {

using drawtest::DrawTest;
using drawtest::Near;
using drawtest::Rgb;
using win32dx9::BitmapBatch;

TEST(Array, SizesThatDoNotFit32BitsAreRefused) {
  base::tArray<uint16_t> list(3);
  EXPECT_EQ(list.Count(), 3u);
  EXPECT_EQ(list[2], 0u);
  base::tArray<uint64_t> huge;
  EXPECT_FALSE(huge.Allocate(uint64_t(1) << 30));  // 8 GiB of elements
  EXPECT_EQ(huge.Count(), 0u);
  EXPECT_EQ(huge.Data(), nullptr);
}

// 25 quads: 100 vertices and 150 indices.
void AppendHundredVertices(BitmapBatch* b) {
  for (int q = 0; q < 25; ++q) {
    ASSERT_TRUE(b->AddQuad());
    for (int i = 0; i < 4; ++i) win32dx9::AddBitmapVertex(-10.0f - float(i), -10.0f, 0, 0, 0xFFFFFFFF);
  }
}

using VertexBatchTest = DrawTest;

TEST_F(VertexBatchTest, FlushesAppendBehindEachOtherAndDiscardWhenFullOrAfterAReset) {
  BitmapBatch* b = win32dx9::GetBitmapBatch();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->VertexCapacity(), 1536u);
  grSetBlendMode(0xFF00FF00);

  AppendHundredVertices(b);
  b->Flush();
  EXPECT_EQ(b->LastFlush().firstVertex, 0u);
  EXPECT_EQ(b->LastFlush().vertexCount, 100u);
  EXPECT_TRUE(b->LastFlush().discarded) << "the first flush of a frame discards";

  AppendHundredVertices(b);
  b->Flush();
  EXPECT_EQ(b->LastFlush().firstVertex, 100u);
  EXPECT_EQ(b->LastFlush().firstIndex, 150u);
  EXPECT_FALSE(b->LastFlush().discarded);

  // 15 x 100 fill the buffer to 1500; the next 100 would pass 1536 and start at 0.
  for (int i = 2; i < 15; ++i) {
    AppendHundredVertices(b);
    b->Flush();
  }
  EXPECT_EQ(b->LastFlush().firstVertex, 1400u);
  AppendHundredVertices(b);
  b->Flush();
  EXPECT_EQ(b->LastFlush().firstVertex, 0u);
  EXPECT_TRUE(b->LastFlush().discarded);

  // After a reset the first flush discards although there is room.
  AppendHundredVertices(b);
  b->Flush();
  EXPECT_EQ(b->LastFlush().firstVertex, 100u);
  win32dx9::ResetVertexBatches();
  AppendHundredVertices(b);
  b->Flush();
  EXPECT_EQ(b->LastFlush().firstVertex, 0u);
  EXPECT_TRUE(b->LastFlush().discarded);
}

TEST_F(VertexBatchTest, QuadsCountTrianglesOnlyInTheCountingBatches) {
  win32dx9::ResetVertexBatches();
  EXPECT_EQ(win32dx9::GetDynamicTriangleCount(), 0u);
  ASSERT_TRUE(win32dx9::GetBitmapBatch()->AddQuad());
  EXPECT_EQ(win32dx9::GetDynamicTriangleCount(), 2u);
  ASSERT_TRUE(win32dx9::GetDiff2TBatch()->AddQuad());
  ASSERT_TRUE(win32dx9::GetDiff3TBatch()->AddQuad());
  EXPECT_EQ(win32dx9::GetDynamicTriangleCount(), 2u);
  ASSERT_TRUE(win32dx9::GetDiffBatch()->AddTriangle());
  EXPECT_EQ(win32dx9::GetDynamicTriangleCount(), 3u);
  win32dx9::ResetVertexBatches();
  EXPECT_EQ(win32dx9::GetDynamicTriangleCount(), 0u);
  EXPECT_EQ(win32dx9::GetBitmapBatch()->PendingIndices(), 0u);
}

// More quads than the batch holds (1536 indices: 256 quads) go out in several draws;
// every one of them reaches the screen, none is written over another.
TEST_F(VertexBatchTest, MoreThanABatchHoldsFlushesEarlyInsteadOfOverwriting) {
  Clear(0xFF000000);
  grSetBlendMode(0xFFFFFFFF);
  BitmapBatch* b = win32dx9::GetBitmapBatch();
  const uint32_t drawsBefore = device->Stats().drawCalls;
  int quads = 0;
  for (int row = 0; row < 20; ++row)
    for (int col = 0; col < 20; ++col, ++quads) {
      const float x = float(col * 8), y = float(row * 6);
      ASSERT_TRUE(b->AddQuad());
      win32dx9::AddBitmapVertex(x - 0.5f, y - 0.5f, 0, 0, 0xFFFFFFFF);
      win32dx9::AddBitmapVertex(x + 1.5f, y - 0.5f, 1, 0, 0xFFFFFFFF);
      win32dx9::AddBitmapVertex(x + 1.5f, y + 1.5f, 1, 1, 0xFFFFFFFF);
      win32dx9::AddBitmapVertex(x - 0.5f, y + 1.5f, 0, 1, 0xFFFFFFFF);
      EXPECT_LE(b->PendingVertices(), b->VertexCapacity());
      EXPECT_LE(b->PendingIndices(), b->IndexCapacity());
    }
  b->Flush();
  EXPECT_EQ(quads, 400);
  for (int row = 0; row < 20; ++row)
    for (int col = 0; col < 20; ++col) {
      ASSERT_TRUE(Near(Pixel(col * 8 + 1, row * 6 + 1), Rgb{255, 255, 255})) << col << ", " << row;
      ASSERT_TRUE(Near(Pixel(col * 8 + 3, row * 6 + 3), Rgb{0, 0, 0})) << col << ", " << row;
    }
  EXPECT_GE(device->Stats().drawCalls - drawsBefore, 1u);
  // A single vertex beyond the list is dropped, not written over vertex 0.
  for (uint32_t i = 0; i < b->VertexCapacity() + 5; ++i)
    win32dx9::AddBitmapVertex(float(i), 0, 0, 0, 0xFFFFFFFF);
  EXPECT_EQ(b->PendingVertices(), b->VertexCapacity());
  win32dx9::ResetVertexBatches();
}

TEST_F(VertexBatchTest, LinesAndTrianglesGoOutInSeparateDraws) {
  Clear(0xFF000000);
  win32dx9::DiffBatch* b = win32dx9::GetDiffBatch();
  grSetBlendMode(0xFFFF0000);
  // A horizontal line through the middle, then a triangle in the top-left corner, in
  // one batch: the line goes out as a line list before the triangle is added.
  ASSERT_TRUE(b->AddLine());
  win32dx9::AddDiffVertex(-1, 0.01f, 0.5f, 0, 0, 0xFFFF0000);
  win32dx9::AddDiffVertex(1, 0.01f, 0.5f, 0, 0, 0xFFFF0000);
  ASSERT_TRUE(b->AddTriangle());
  EXPECT_EQ(b->LastFlush().indexCount, 2u);
  win32dx9::AddDiffVertex(-1, 1, 0.5f, 0, 0, 0xFFFF0000);
  win32dx9::AddDiffVertex(-0.5f, 1, 0.5f, 0, 0, 0xFFFF0000);
  win32dx9::AddDiffVertex(-1, 0.5f, 0.5f, 0, 0, 0xFFFF0000);
  b->Flush();
  EXPECT_EQ(b->LastFlush().indexCount, 3u);
  EXPECT_TRUE(Near(Pixel(2, 2), Rgb{255, 0, 0}));
  EXPECT_TRUE(Near(Pixel(120, 59), Rgb{255, 0, 0}));
  EXPECT_TRUE(Near(Pixel(120, 80), Rgb{0, 0, 0}));
}

}  // namespace

}  // namespace vertex_batch_test
