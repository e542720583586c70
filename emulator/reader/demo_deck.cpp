// The built-in demo deck (KESVAR_EMU_DECK=demo, the emulated driver's default).
#include "kesvar_emulator/card_deck.h"

namespace kesvar::emu {

// The view points into a string literal, which lives as long as the program, so callers may keep
// it without copying. The order of the cards is part of the contract: the three batches need
// different formats, and the ranges 1 to 6, 7 to 9 and 10 to 12 in the heading shift if a card is
// added or moved.
std::string_view DemoDeckText() {
    // Everything up to the closing delimiter is deck text, so a C++ comment placed inside would
    // become part of the deck; notes there start with "#". Each record must fit its batch: a quiz
    // card is "1" plus 20 marks, 21 characters in all. Interleaved 2 of 5 encodes digits in pairs,
    // so those course codes need an even number of digits, here 10.
    return R"deck(# The demo deck: three batches of sheets, each to be read with its own card format
# (one format has one barcode field):
#   cards 1 to 6    quiz answer sheets, Code 128       examples/demo_format.txt
#   cards 7 to 9    course enrolment forms, Interleaved 2 of 5
#                                                      examples/demo_format_i2of5.txt
#   cards 10 to 12  library request slips, Code 39     examples/demo_format_code39.txt
#
# Quiz answer sheets: a record is the sheet type "1" and one letter per question of a
# 20-question quiz: A to D, "-" for no mark, "*" for two marks. The student number is
# printed on each sheet as a Code 128 barcode (code set C, FNC1, 12 digits).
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

# Course enrolment forms: the sheet type "2" and one mark per course of eight, Y or "-".
# The course code is printed as an Interleaved 2 of 5 barcode of 10 digits.
card: 2Y-Y--Y-Y
barcode: i2of5 4711202401
card: 2--YY-Y--
barcode: i2of5 4711202402 wide-ratio=2.5
# Fed upside down.
sensor: direction=reverse
card: 2YYYY----
barcode: i2of5 4711202403
# A worn print on grey paper.
sensor: ink-spread=0.1 paper=175 noise=2.5

# Library request slips: the sheet type "3" and the number of copies wanted, two digits.
# The item code is printed as a Code 39 barcode of 8 characters.
card: 301
barcode: code39 BK0421A7
card: 302
barcode: code39 BK0977Q2 wide-ratio=2.5
# A coarser, blurrier scan.
sensor: samples-per-module=3 blur=0.5
card: 312
barcode: code39 MAP1958X
# Fed upside down.
sensor: direction=reverse
)deck";
}

}  // namespace kesvar::emu
