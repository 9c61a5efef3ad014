// ResetSoundChannels: after it no channel plays, no playlist is left and no effect
// colours what plays next.
#include <string>

#include "game/savegame.h"
#include "platform/playlist.h"
#include "platform/tests/sound_fixture.h"

namespace soundtest {

namespace sound_channels_test {
namespace {

class SoundChannels : public SoundTest {};

TEST_F(SoundChannels, ResetLeavesNoSoundPlaylistOrEffect) {
  Start({"MUSIC", "MUSIC2", "MUSIC_FX", "PLAYER", "GUI", "SPEECH", "AMBIENT", "AMBIENT2", "AMBIENT3",
         "AMBIENT4", "AMBIENT5", "AMBIENT6"});
  sfx::SoundParams looped;
  looped.loop = 1;
  for (const char* channel : {"MUSIC", "PLAYER", "SPEECH", "AMBIENT6"})
    ASSERT_GE(system->PlaySound(0, "tone.wav", (std::string("t_") + channel).c_str(), channel, looped), 0.0f);
  ASSERT_TRUE(sfx::AddToPlaylist(2, "entry0.wav", "AMBIENT2", 1.0f, 0.0f));
  ASSERT_TRUE(sfx::AddToPlaylist(0, "entry1.wav", "MUSIC2", 1.0f, 0.0f));
  const float echo[12] = {100.0f, 0.0f, 100.0f, 100.0f, 0.0f};
  system->AddFx(snd::kFxEcho, echo);
  ASSERT_GT(Run(0.1).Both(), 0.05);

  ResetSoundChannels();
  for (const char* channel : {"MUSIC", "PLAYER", "SPEECH", "AMBIENT6", "AMBIENT2", "MUSIC2"})
    EXPECT_FALSE(system->ChannelIsPlaying(channel)) << channel;
  EXPECT_EQ(sfx::cl_PlaylistCtrl::GetInstance()->Count(), 0u);
  Run(0.05);
  EXPECT_LT(Run(0.2).Both(), 1e-4);

  // A click played now ends without the echo's tail.
  ASSERT_GE(system->PlaySound(0, "click.wav", "click", "PLAYER", sfx::SoundParams{}), 0.0f);
  Run(0.05);
  EXPECT_LT(Run(0.2).Both(), 1e-4);
}

}  // namespace
}  // namespace sound_channels_test

}  // namespace soundtest
