/// The E-model of ITU-T G.107: the transmission rating R of a call, and its
/// MOS, from the mouth-to-ear delay and the packet loss, with every other
/// parameter at the recommendation's default (SLR 8, RLR 2, STMR 15,
/// LSTR 18, Ds 3, TELR 65, WEPL 110, qdu 1, Nc -70, Nfor -64, Ps 35,
/// Pr 35, A 0): R = Ro - Is - Id - Ie,eff + A.
///
/// What a caller may rely on: with no delay and no loss, R is 93.2; R
/// falls with the delay (Id) from 1 ms on at any loss, without a step at
/// 100 ms (under 1 ms the talker-echo term dips by a twentieth), and with
/// the loss (Ie,eff), the more so the burstier it is.  The echo paths
/// take the delay as both T and Ta, and twice it as Tr.
#ifndef JBMPATTERN_QUALITY_E_MODEL_H_
#define JBMPATTERN_QUALITY_E_MODEL_H_

#include <stddef.h>
#include <stdint.h>

/// A codec as the E-model weighs it: its equipment impairment Ie and packet
/// loss robustness Bpl (ITU-T G.113 Appendix I), and the delay MS it adds
/// to the mouth-to-ear delay (a packet's packetisation and look-ahead).
struct codec {
  double ie = 0, bpl = 4.3, ms = 20;
  char name[48] = "g711";  ///< as given: a name, or IE,BPL[,MS]
};

/// The codecs known by name: g711 (0, 4.3, 20: no concealment), g711plc
/// (0, 25.1, 23.75: with G.711 Appendix I concealment), g729a (11, 19.0,
/// 25), g7231 (15, 16.1, 37.5).
struct named_codec {
  const char* name;
  double ie, bpl, ms;
};
extern const named_codec kCodecs[];
extern const size_t kCodecCount;

/// A codec from its name or from "IE,BPL[,MS]" (MS 20 when left out: a
/// 20 ms packet's packetisation): decimal numbers, Ie 0 to 95, Bpl above
/// 0, MS 0 to 1000.  False for anything else.
bool parse_codec(const char* text, codec& c);

/// The terms of R.
struct rating {
  double ro = 0;      ///< the basic signal-to-noise ratio
  double is = 0;      ///< simultaneous impairments: Iolr + Ist + Iq
  double id = 0;      ///< delay impairments: Idte + Idle + Idd
  double ie_eff = 0;  ///< the effective equipment impairment
  double r = 0;
  double mos = 0;
};

/// R and MOS at a mouth-to-ear delay of `ta_ms`, with `ppl_percent` of the
/// packets lost (or late) and a burst ratio `burst_r` (1 for random loss).
rating e_model(double ta_ms, double ppl_percent, double burst_r, double ie, double bpl);

/// The burst ratio 1 / (p + q) of a packet sequence, from its steps
/// between consecutive packets: p the share of the steps from a good packet
/// that go to a bad one (0 where none starts at a good one), q the share
/// of those from a bad packet that go to a good one (likewise); 1 where
/// p + q is 0 (every packet good, or every one bad).  1 is random loss,
/// more is burstier.
double burst_ratio(uint64_t from_good, uint64_t good_to_bad, uint64_t from_bad,
                   uint64_t bad_to_good);

/// Ie,eff = Ie + (95 - Ie) Ppl / (Ppl / BurstR + Bpl).
double effective_equipment_impairment(double ie, double bpl, double ppl_percent,
                                      double burst_r);

/// The delay impairment Id = Idte + Idle + Idd at a mouth-to-ear delay of
/// `ta_ms` (T = Ta, Tr = 2 Ta).
double delay_impairment(double ta_ms);

/// MOS from R, G.107 Annex B: 1 below 0, 4.5 above 100, and between them
/// 1 + 0.035 R + R (R - 60) (100 - R) 7e-6.
double mos_of(double r);

#endif  // JBMPATTERN_QUALITY_E_MODEL_H_
