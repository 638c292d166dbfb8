#pragma once

// A RenderingControl LastChange property set as a speaker sends it, carrying `volume`: what the
// end-to-end programs make the simulated speakers send, prepared before a timed run.

#include <fmt/format.h>

#include <cstdint>
#include <string>

#include "sim/sim.h"

namespace ombrix_bench {

inline std::string rendering_body(uint32_t volume) {
  std::string event =
      R"(<Event xmlns="urn:schemas-upnp-org:metadata-1-0/RCS/"><InstanceID val="0">)";
  event += fmt::format(R"(<Volume channel="Master" val="{}"/>)", volume);
  event +=
      R"(<Volume channel="LF" val="100"/><Volume channel="RF" val="100"/>)"
      R"(<Mute channel="Master" val="0"/><Mute channel="LF" val="0"/><Mute channel="RF" val="0"/>)"
      R"(<Bass val="0"/><Treble val="0"/><Loudness channel="Master" val="1"/>)"
      R"(<OutputFixed val="0"/><HeadphoneConnected val="0"/><SpeakerSize val="5"/>)"
      R"(<SubGain val="0"/><SubCrossover val="0"/><SubPolarity val="0"/><SubEnabled val="1"/>)"
      R"(<SonarEnabled val="0"/><SonarCalibrationAvailable val="0"/>)"
      R"(<PresetNameList val="FactoryDefaults"/></InstanceID></Event>)";
  return sim::property_set({{"LastChange", event}});
}

}  // namespace ombrix_bench
