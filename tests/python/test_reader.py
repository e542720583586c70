"""The package against the emulated reader: the demo deck card by card, samples, version
and firmware."""

from conftest import DEMO_BATCHES, DEMO_CARDS, EXAMPLES, session


def test_reads_the_demo_deck_batch_by_batch_until_the_hopper_is_empty(tmp_path):
    # The second batch's format under a name without an extension: the library would take
    # such a name for the format text itself.
    odd = tmp_path / "i2of5-format"
    odd.write_bytes(DEMO_BATCHES[1][0].read_bytes())
    batches = [(str(DEMO_BATCHES[0][0]), 6), (str(odd), 3), (str(DEMO_BATCHES[2][0]), None)]
    got = session("""
with kesvar.Reader() as reader:
    cards = []
    for path, count in %r:
        reader.load_format(path)
        cards += [[c.number, c.barcode, c.record.decode("latin-1")]
                  for c in reader.cards(limit=count)]
    result({"cards": cards, "after": reader.read_card(), "sync": reader.sync,
            "version": reader.version()})
""" % batches)
    assert got["cards"] == [[n, b, r.decode("latin-1")] for n, b, r in DEMO_CARDS]
    assert got["after"] is None  # the empty hopper ends the deck, it is no error
    assert got["sync"] == 40
    assert got["version"] == "EMU-1.00"


def test_a_barcode_that_is_not_decoded_is_none_and_the_record_keeps_its_bytes(tmp_path):
    deck = tmp_path / "deck.txt"
    # A card with no printed barcode (the reader sends no samples), one with zero bytes in its
    # record, and two with a barcode, the last read with a field longer than any barcode.
    deck.write_text("card: 1AB\\x00C\ncard: 1\\x00\\x00\ncard: 1D\nbarcode: code128 202400000017\n"
                    "card: 1E\nbarcode: code128 202400000017\n")
    (tmp_path / "long.txt").write_text("f 1 030 005 02 5000/\n")
    got = session("""
with kesvar.Reader() as reader:
    reader.load_format(%r)
    cards = [[c.barcode, list(c.record)] for c in reader.cards(limit=3)]
    reader.load_format(%r)
    card = reader.read_card()
    result(cards + [[card.barcode, list(card.record)]])
""" % (str(EXAMPLES / "demo_format.txt"), str(tmp_path / "long.txt")), deck=str(deck))
    assert got == [[None, list(b"1AB\x00C")], [None, [0x31, 0, 0]],
                   ["202400000017", list(b"1D")], [None, list(b"1E")]]


def test_samples_version_firmware_and_the_device_setting(tmp_path):
    firmware = tmp_path / "firmware.bin"
    firmware.write_bytes(bytes(range(40)))
    got = session("""
import os
reader = kesvar.Reader(device="i:0")
with reader:
    levels = reader.white_levels()
    a, b = reader.area(1, 1, 3, 2)
    a_only = reader.area(1, 1, 3, 2, sensor_a_only=True)
    curve = reader.curve(5)
    reader.write_version("版本 2")
    version = reader.version()
    reader.load_firmware(%r)
    missing = []
    for call in (reader.load_format, reader.load_firmware):
        try:
            call("/no/such/file.txt")
        except FileNotFoundError:
            missing.append(call.__name__)
    try:
        reader.write_version("x" * 29)
    except ValueError:
        missing.append("long version")
    result({"levels": levels, "a": a, "b": b, "a_only": a_only, "curve": curve,
            "version": version, "device": os.environ.get("KESVAR_DEVICE"),
            "missing": missing})
""" % str(firmware))
    assert len(got["levels"]) == 96 and all(150 <= v <= 255 for v in got["levels"])
    # Three lines of two columns: six cells per sensor.
    assert (len(got["a"]), len(got["b"])) == (6, 6)
    assert (len(got["a_only"][0]), got["a_only"][1]) == (6, [])
    assert len(got["curve"]) == 64 and got["curve"][0] < got["curve"][-1]
    assert got["version"] == "版本 2"
    assert got["device"] == "i:0"
    assert got["missing"] == ["load_format", "load_firmware", "long version"]


def test_the_emulated_readers_settings_go_to_it_by_name():
    got = session("""
kesvar.emulator.use(faults=["garbled-echo command=Q", "refuse command=R nth=2 code=03"],
                    version="TEST-2", seed=5)
with kesvar.Reader() as reader:
    reader.load_format(%r)
    first = reader.read_card().barcode
    try:
        reader.read_card()
    except kesvar.DoubleSheetError as error:
        second = error.code
    result([first, second, reader.version(), os.environ["KESVAR_EMU_SEED"]])
""" % str(EXAMPLES / "demo_format.txt"), deck="demo")
    assert got == ["202400000017", "03", "TEST-2", "5"]


def test_the_device_setting_chooses_one_of_two_readers(tmp_path):
    # The emulated driver with two readers, each with a deck of its own; the second one
    # listed is chosen by its serial number, and one that is not attached is refused.
    marks = tmp_path / "marks.txt"
    marks.write_text("L 010/\nF 001 020 01 04 ABCD/\n")
    decks = {}
    for name, cards in (("READERA", 3), ("READERB", 2)):
        deck = tmp_path / (name + ".txt")
        deck.write_text("".join("card: %s%d\n" % (name[-1], i) for i in range(1, cards + 1)))
        decks["KESVAR_EMU_DECK_" + name] = str(deck)
    got = session("""
records = []
with kesvar.Reader(device="s:READERB") as reader:
    reader.load_format(%r)
    records = [card.record.decode() for card in reader.cards()]
# The library keeps the first reader's link for the rest of the process.
try:
    with kesvar.Reader(device="s:READERA"):
        other = "connected"
except kesvar.ConnectError as error:
    other = str(error)
result([records, other])
""" % str(marks), deck="demo", KESVAR_EMU_READERS="READERA READERB", **decks)
    assert got[0] == ["B1", "B2"]
    assert "one reader per process" in got[1], got[1]
    missing = session("""
try:
    with kesvar.Reader(device="s:READERC"):
        result("connected")
except kesvar.ConnectError as error:
    result(error.code)
""", deck="demo", KESVAR_EMU_READERS="READERA READERB")
    assert missing == "08"
