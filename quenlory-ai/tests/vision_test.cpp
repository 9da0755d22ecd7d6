// The description tokenizer, and picture and text embeddings through tiny
// contrastive encoders.
#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <cmath>
#include <fstream>

#include "ai/vision.h"
#include "model_kit.h"

namespace quenlory::ai {
namespace {

using vision::tokenize_clip;

// The first `n` of the 77 ids as a vector, so that a failed comparison prints just the part under
// test; `n` must not exceed 77.
std::vector<int64_t> head(const std::array<int64_t, 77>& ids, size_t n) {
  return {ids.begin(), ids.begin() + n};
}

TEST(Tokenizer, WordsAndPieces) {
  // "</w>" marks a piece that ends a word, so "sun" can only match where more letters follow. The
  // last two entries are a fraction and a number beyond 64 bits.
  const char* vocab = R"({"model": {"type": "BPE", "vocab": {"red</w>": 7, "car</w>": 9,
      "sun": 3, "set</w>": 4, "caf": 11, "e</w>": 12, "big": 1.5, "x</w>": 99999999999999999999}}})";
  auto ids = tokenize_clip("Red  Car!", vocab);
  // Case, the doubled space and the "!" leave no trace: 49406 opens the sequence, 49407 closes it,
  // and zeros fill the rest.
  EXPECT_EQ(head(ids, 4), (std::vector<int64_t>{49406, 7, 9, 49407}));
  EXPECT_TRUE(std::all_of(ids.begin() + 4, ids.end(), [](int64_t v) { return v == 0; }));
  EXPECT_EQ(head(tokenize_clip("sunset", vocab), 4), (std::vector<int64_t>{49406, 3, 4, 49407}));
  // An accented letter the vocabulary never matches is dropped; "caf" stays.
  EXPECT_EQ(head(tokenize_clip("CAFÉ", vocab), 3), (std::vector<int64_t>{49406, 11, 49407}));
  // Entries that are no 64-bit integer are ignored.
  EXPECT_EQ(head(tokenize_clip("big x", vocab), 2), (std::vector<int64_t>{49406, 49407}));
  EXPECT_EQ(head(tokenize_clip("?!", vocab), 2), (std::vector<int64_t>{49406, 49407}));
  EXPECT_EQ(head(tokenize_clip("red car", std::nullopt), 2), (std::vector<int64_t>{49406, 49407}));
  EXPECT_EQ(head(tokenize_clip("red", "{broken"), 2), (std::vector<int64_t>{49406, 49407}));
  // One hundred words give more ids than fit: the start takes index 0, words fill 1 to 75, and the
  // end mark still gets the last place, 76.
  std::string many;
  for (int i = 0; i < 100; ++i) many += "red ";
  auto full = tokenize_clip(many, vocab);
  EXPECT_EQ(full[75], 7);
  EXPECT_EQ(full[76], 49407);
}

TEST(Tokenizer, LowerCasingIgnoresTheLocale) {
  // Under a Turkish default locale "I" would become a dotless "ı".
  const icu::Locale saved = icu::Locale::getDefault();
  UErrorCode status = U_ZERO_ERROR;
  // The default locale is shared by the whole process, so it is put back before the check.
  icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
  auto ids = tokenize_clip("PINK", R"({"model": {"vocab": {"pink</w>": 5}}})");
  icu::Locale::setDefault(saved, status);
  EXPECT_EQ(head(ids, 3), (std::vector<int64_t>{49406, 5, 49407}));
}

TEST(ClipEmbeddings, PictureAndText) {
  test::TempDir tmp;
  AiRuntime rt = test::runtime_for(tmp.path);
  EXPECT_EQ(rt.clip_session("clip-vision.onnx", 4).error().fmt(),
            "missing model file: clip-vision.onnx");
  EXPECT_EQ(rt.clip_text_embeddings({"sky"}).error().fmt(), "missing model file: clip-text.onnx");
  ASSERT_TRUE(test::make_model("clip_vision", tmp.path / "clip-vision.onnx"));
  ASSERT_TRUE(test::make_model("clip_text", tmp.path / "clip-text.onnx"));
  auto session = rt.clip_session("clip-vision.onnx", 4);
  ASSERT_TRUE(session) << session.error().fmt();
  auto e = vision::clip_embed_image(*session, test::flat_image(6000, 1000, 0.3f, 0.2f, 0.1f));
  ASSERT_TRUE(e) << e.error().fmt();
  ASSERT_EQ(e->size(), 8u);
  // The squared length is enough here, since it is 1 exactly when the length is 1.
  double norm = 0;
  for (float v : *e) norm += double(v) * v;
  EXPECT_NEAR(norm, 1.0, 1e-5);

  // Without a tokenizer file every prompt is start and end only.
  auto plain = rt.clip_text_embeddings({"red car", "sky"});
  ASSERT_TRUE(plain) << plain.error().fmt();
  ASSERT_EQ(plain->size(), 2u);
  EXPECT_EQ((*plain)[0], (*plain)[1]);
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // next call. The same runtime has already embedded text without it and must now pick it up:
  // "red" gains id 7, while "sky" still matches nothing.
  std::ofstream(tmp.path / "clip-tokenizer.json") << R"({"model": {"vocab": {"red</w>": 7}}})";
  auto with_vocab = rt.clip_text_embeddings({"red", "sky"});
  ASSERT_TRUE(with_vocab);
  EXPECT_NE((*with_vocab)[0], (*with_vocab)[1]);
  EXPECT_TRUE(rt.clip_text_embeddings({})->empty());
}

}  // namespace
}  // namespace quenlory::ai
