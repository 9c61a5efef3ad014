#pragma once
// Emotes: fixed poses (a smile, raised shoulders) that a character fades in and out
// over its body animation, each on a bone subset of its own. Declared for all actors in
// "characters/emotes.xml":
//
//   <Emotes>
//     <Emote label="smile" animation="emote_smile" subset="facials"/>
//   </Emotes>
//
// Each character builds its own set against its actor; scripts request a label (or
// "all") with a target weight, a fade time and a delay.

#include <map>
#include <memory>
#include <vector>

#include "foundation/string.h"
#include "graphics/skeleton.h"

class cl_Actor;

inline constexpr const char* kEmotesFile = "characters/emotes.xml";

struct EmoteLayer {
  base::String label;
  base::String subsetName;
  // The actor's subset; null for the whole skeleton.
  base::BoneSubset* subset = nullptr;
  // A subset named but missing: the layer shows nowhere rather than everywhere.
  bool subsetMissing = false;
  base::Pose pose;
  float weightTarget = 0.0f;
  float weight = 0.0f;
  float fadeTime = 0.5f;
};

struct EmoteRequest {
  base::String label;  // "all": every layer
  float value = 0.0f;
  float fadeTime = 0.0f;  // 0 or less: at once
  float delay = 0.0f;
};

class CharacterEmotes {
 public:
  static constexpr float kSampleShare = 0.99f;
  static constexpr float kVisibleWeight = 0.01f;

  // Reads the emotes of the file (none when it is missing or no XML).
  explicit CharacterEmotes(cl_Actor* actor, const char* file = kEmotesFile);
  CharacterEmotes(const CharacterEmotes&) = delete;
  CharacterEmotes& operator=(const CharacterEmotes&) = delete;

  void AddEmote(const char* label, const char* animation, const char* subset);
  void Request(const char* label, float value, float fadeTime, float delay);
  EmoteLayer* Find(const char* label);
  void Update(float dt);
  // Every layer above the visible weight over its bones, in file order.
  void Apply(base::Pose& pose);

  const std::vector<std::unique_ptr<EmoteLayer>>& GetLayers() const { return m_layers; }
  size_t PendingRequests() const { return m_requests.size(); }

 private:
  cl_Actor* m_actor;
  std::vector<std::unique_ptr<EmoteLayer>> m_layers;
  std::map<base::String, size_t, base::String> m_index;
  std::vector<EmoteRequest> m_requests;
};
