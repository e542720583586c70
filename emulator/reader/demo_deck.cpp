// The built-in demo deck (KESVAR_EMU_DECK=demo, the emulated driver's default).
#include "kesvar_emulator/card_deck.h"

namespace kesvar::emu {

std::string_view DemoDeckText() {
    return R"deck(# The demo deck: six answer sheets of a 20-question quiz. A record is the sheet type
# "1" and one letter per question: A to D, "-" for no mark, "*" for two marks. The
# student number is printed on each sheet as a Code 128 barcode (code set C, FNC1,
# 12 digits) in the barcode field of examples/demo_format.txt.
seed: 2024
sensor: samples-per-module=4 blur=0.4 noise=1.5

card: 1ABCDABCDABCDABCDABCD
barcode: code128 202400000017

card: 1BBCDADCDAA-DABCCABDA
barcode: code128 202400000024
# This sheet went in upside down: its barcode is scanned from the last bar to the first.
sensor: direction=reverse

card: 1DCBADCBADCBADCBADCBA
barcode: code128 202400000031
# A worn print on grey paper: the bars have spread and the noise is higher.
sensor: ink-spread=0.15 paper=170 noise=3

card: 1AAAA*AAAABBBBCCCCDDD
barcode: code128 202400000048
# A coarser, blurrier scan.
sensor: samples-per-module=2.5 blur=0.6

card: 1CDCDCDCDCDCDCDCDCDCD
barcode: code128 202400000055

card: 1ABDC--ABDCABDCABDCAB
barcode: code128 202400000062
)deck";
}

}  // namespace kesvar::emu
