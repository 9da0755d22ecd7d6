// Description embeddings: the picture and text encoders and the greedy
// vocabulary tokenizer of the text encoder.
#include "ai/vision.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <fstream>
#include <map>
#include <sstream>

#include "ai/model_input.h"
#include "codecs/linear_image.h"
#include "contract/json.h"
#include "ort.h"

namespace quenlory::ai {

namespace vision {

namespace {

// Reads the model.vocab object of the tokenizer JSON into a map from token to id. Absent text,
// text that does not parse or a missing object gives an empty map instead of an error, and a value
// that is not an integer is skipped.
std::map<std::string, int64_t, std::less<>> vocabulary(std::optional<std::string_view> text) {
  std::map<std::string, int64_t, std::less<>> out;
  if (!text) return out;
  auto doc = parse_json(*text);
  if (!doc) return out;
  const JsonValue* vocab = doc->find("model");
  vocab = vocab ? vocab->find("vocab") : nullptr;
  if (!vocab || !vocab->as_object()) return out;
  for (const auto& [key, value] : *vocab->as_object())
    if (auto id = value.as_i64()) out[key] = *id;
  return out;
}

// Marks and symbols that fail these tests are dropped without ending the word, so "don't" becomes
// "dont" and "b&w" becomes "bw".
bool keeps(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  int8_t t = u_charType(c);
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

// Words of the lower-cased prompt split at white space, each reduced to its
// letters and numbers, in UTF-8.
std::vector<std::string> words(std::string_view prompt) {
  icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(prompt.data(), int32_t(prompt.size())));
  // The root locale makes lower-casing independent of the machine's language; Turkish rules would
  // turn "I" into a dotless i and miss the vocabulary.
  text.toLower(icu::Locale::getRoot());
  std::vector<std::string> out;
  std::string word;
  auto flush = [&] {
    if (!word.empty()) out.push_back(std::move(word));
    // A moved-from string has no guaranteed content, so it is emptied before the next word is
    // collected.
    word.clear();
  };
  for (int32_t i = 0; i < text.length();) {
    UChar32 c = text.char32At(i);
    // A character outside the basic plane takes two UTF-16 units, and stepping by one would read
    // its second half as a character.
    i += U16_LENGTH(c);
    if (u_isUWhiteSpace(c)) {
      flush();
    } else if (keeps(c)) {
      icu::UnicodeString one(c);
      one.toUTF8String(word);
    }
  }
  // The last word has no white space after it to flush it.
  flush();
  return out;
}

// Byte offsets of the character boundaries of UTF-8 text, the end included.
std::vector<size_t> boundaries(const std::string& s) {
  // Continuation bytes have the form 10xxxxxx and start no character: "né" is 6e c3 a9 and gives
  // 0, 1, 3. Empty text gives just 0.
  std::vector<size_t> out;
  for (size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xc0) != 0x80) out.push_back(i);
  out.push_back(s.size());
  return out;
}

}  // namespace

// Lays out the start id, up to 75 vocabulary ids, the end id and then zeros, so kTokens must be at
// least 77. A word is looked up whole first and is cut into pieces only when that fails.
std::array<int64_t, kTokens> tokenize_clip(std::string_view prompt,
                                           std::optional<std::string_view> tokenizer) {
  const auto vocab = vocabulary(tokenizer);
  std::vector<int64_t> ids;
  auto find = [&](const std::string& key) -> std::optional<int64_t> {
    auto it = vocab.find(key);
    return it == vocab.end() ? std::nullopt : std::optional(it->second);
  };
  for (const std::string& word : words(prompt)) {
    if (ids.size() >= 75) break;
    if (auto id = find(word + "</w>")) {
      ids.push_back(*id);
      continue;
    }
    if (auto id = find(word)) {
      ids.push_back(*id);
      continue;
    }
    // Greedy split: the longest known prefix is taken and the search restarts on what remains.
    // Each pass removes at least one character, so the loop ends even with an empty vocabulary.
    std::string rest = word;
    while (!rest.empty() && ids.size() < 75) {
      std::vector<size_t> cuts = boundaries(rest);
      bool found = false;
      for (size_t k = cuts.size() - 1; k >= 1 && !found; --k) {
        std::string prefix = rest.substr(0, cuts[k]);
        // Just the prefix that reaches the end of the word carries the end marker; shorter ones
        // are looked up bare.
        auto id = find(k == cuts.size() - 1 ? prefix + "</w>" : prefix);
        if (id) {
          ids.push_back(*id);
          rest = rest.substr(cuts[k]);
          found = true;
        }
      }
      if (!found) rest = rest.substr(cuts[1]);  // drop the first character
    }
  }
  std::array<int64_t, kTokens> out{};
  out[0] = kStartId;
  for (size_t i = 0; i < ids.size() && i < 75; ++i) out[i + 1] = ids[i];
  // No ids puts the end mark at index 1, and 75 ids put it at index 76.
  out[std::min<size_t>(ids.size(), 75) + 1] = kEndId;
  return out;
}

AiResult<std::vector<float>> clip_embed_image(const sessions::Session& session,
                                              const LinearImage& picture) {
  if (auto refused = refuse_empty(picture)) return err(std::move(*refused));
  LinearImage small = picture.resize_max_edge(224);
  std::vector<uint8_t> rgba = small.to_srgb_u8();
  std::vector<float> input = nearest_planar(rgba, small.width, small.height, 224, 224, kClip);
  // One picture of three colour planes, so the input must hold 3 x 224 x 224 = 150528 floats.
  const int64_t shape[4] = {1, 3, 224, 224};
  auto tensor = ort::tensor_f32(shape, input);
  if (!tensor) return err(std::move(tensor.error()));
  auto out = ort::run_first(session.get(), std::nullopt, tensor->get());
  if (!out) return err(std::move(out.error()));
  // The text encoder scales its output with the same call and constant, which keeps picture and
  // text vectors comparable.
  normalise_l2(out->values, 1e-8f);
  return std::move(out->values);
}

}  // namespace vision

AiResult<sessions::Session> AiRuntime::clip_session(std::string_view file,
                                                    int intra_threads) const {
  if (!can_run(file)) return err(AiError::missing_model(std::string(file)));
  return sessions::open_session(model_path(file), intra_threads, false);
}

// Opens the session and reads the tokenizer once, then runs the model once per prompt, so results
// keep the order of the prompts. The first failure returns its error and discards the embeddings
// made before it.
AiResult<std::vector<std::vector<float>>> AiRuntime::clip_text_embeddings(
    const std::vector<std::string>& prompts) const {
  auto session = clip_session("clip-text.onnx", 2);
  if (!session) return err(std::move(session.error()));
  std::optional<std::string> tokenizer;
  std::ifstream in(model_path("clip-tokenizer.json"), std::ios::binary);
  if (in) {
    std::ostringstream text;
    text << in.rdbuf();
    if (in || in.eof()) tokenizer = text.str();
  }
  std::vector<std::vector<float>> out;
  const int64_t shape[2] = {1, int64_t(vision::kTokens)};
  for (const std::string& prompt : prompts) {
    auto ids = vision::tokenize_clip(prompt, tokenizer);
    auto tensor = ort::tensor_i64(shape, ids);
    if (!tensor) return err(std::move(tensor.error()));
    auto emb = ort::run_first(session->get(), std::nullopt, tensor->get());
    if (!emb) return err(std::move(emb.error()));
    normalise_l2(emb->values, 1e-8f);
    out.push_back(std::move(emb->values));
  }
  return out;
}

}  // namespace quenlory::ai
