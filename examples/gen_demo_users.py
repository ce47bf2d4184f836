#!/usr/bin/env python3
"""Writes the release 1a name list and user file of the demo installation.

    python3 examples/gen_demo_users.py      # rewrites examples/demo/DATA/USER/

NAME.DAT: one 32-byte record per user, the name in the first 25 bytes
(ETX-filled), 7 unused bytes.
USER.DAT: one 448-byte record per user. Every field stands at its fixed
offset; a value shorter than its field ends at ETX (0x03) and the rest of the
field is ETX too. Gaps between fields that the board itself keeps as line ends
are CR LF, the other unused bytes ETX.
"""
import os

ETX = b"\x03"
RECORD = 448

# (offset, length, field) of the 1a user record, in file order.
LAYOUT = [
    (0, 25, "alias"), (30, 25, "real_name"),
    (62, 30, "text_a"), (92, 30, "text_b"), (124, 60, "text_c"),
    (186, 8, "text_d"), (194, 12, "text_e"), (206, 8, "text_f"), (214, 8, "text_g"),
    (222, 8, "date_a"), (235, 8, "date_b"), (243, 8, "date_c"), (251, 8, "date_d"),
    (261, 5, "count_a"), (266, 5, "count_b"), (271, 5, "count_c"), (276, 5, "count_d"),
    (281, 5, "count_e"), (286, 5, "count_f"), (291, 5, "count_g"), (296, 5, "count_h"),
    (301, 5, "count_i"), (306, 5, "count_j"), (311, 5, "count_k"),
    (318, 10, "amount_a"), (328, 5, "count_l"), (333, 10, "amount_b"),
    (343, 5, "count_m"), (348, 10, "amount_c"), (358, 10, "amount_d"),
    (370, 2, "main_level"), (372, 8, "main_flags"), (380, 2, "transfer_level"),
    (382, 8, "transfer_flags"), (390, 8, "exemptions"), (398, 8, "restrictions"),
    (408, 2, "screen_length"), (410, 1, "char_setting"),
    (411, 1, "toggle_411"), (412, 1, "toggle_412"), (414, 7, "toggles_414"),
    (421, 2, "byte_a"), (423, 2, "byte_b"),
]
LINE_ENDS = [122, 184, 259, 316, 368, 406, 446]

USERS = [
    dict(alias="Sam Sysop", real_name="Samuel Sysop", text_a="1 Harbour Road",
         text_b="Port Town", text_c="Runs the demo board", text_d="12345",
         text_e="555-0100", text_f="PC", text_g="SYSOP",
         date_a="06/30/90", date_b="01/15/91", date_c="12/31/89", date_d="03/01/91",
         count_a="120", count_b="0", count_c="7", count_d="3", count_e="42",
         count_f="1", count_g="0", count_h="250", count_i="0", count_j="9", count_k="-1",
         amount_a="1048576", count_l="12", amount_b="0", count_m="2",
         amount_c="400000000", amount_d="500",
         main_level="90", main_flags="1A", transfer_level="90", transfer_flags="0",
         exemptions="FFFFFFFF", restrictions="0", screen_length="24", char_setting="A",
         toggle_411="Y", toggle_412="C", toggles_414="YNYNNYN", byte_a="15", byte_b="15"),
    dict(alias="Guest", real_name="Guest User", text_a="", text_b="Anywhere",
         text_c="", text_d="", text_e="", text_f="", text_g="",
         date_a="02/28/91", date_b="02/28/91", date_c="02/28/91", date_d="02/28/91",
         count_a="1", count_b="0", count_c="0", count_d="0", count_e="0",
         count_f="0", count_g="0", count_h="0", count_i="0", count_j="0", count_k="0",
         amount_a="0", count_l="0", amount_b="0", count_m="0", amount_c="0", amount_d="0",
         main_level="10", main_flags="0", transfer_level="10", transfer_flags="0",
         exemptions="0", restrictions="8000000", screen_length="05", char_setting="N",
         toggle_411="I", toggle_412="M", toggles_414="NNNNNNy", byte_a="0", byte_b="0"),
    dict(alias="NightOwl", real_name="Olivia Night", text_a="9 Lantern Lane",
         text_b="Port Town", text_c="Reads everything, posts at 3 am", text_d="54321",
         text_e="555-0199", text_f="AMIGA", text_g="",
         date_a="11/05/90", date_b="02/27/91", date_c="07/04/90", date_d="08/15/90",
         count_a="310", count_b="12", count_c="0", count_d="1", count_e="77",
         count_f="0", count_g="5", count_h="0", count_i="2", count_j="0", count_k="0",
         amount_a="20480", count_l="4", amount_b="8192", count_m="1", amount_c="0",
         amount_d="0", main_level="50", main_flags="80001", transfer_level="40",
         transfer_flags="2", exemptions="0", restrictions="0", screen_length="00",
         char_setting=" ", toggle_411=" ", toggle_412=" ", toggles_414="NNNNNNN",
         byte_a="3", byte_b="a"),
    dict(alias="TwentyFiveCharacterAlias!", real_name="Quentin Longname",
         text_a="", text_b="", text_c="", text_d="", text_e="", text_f="", text_g="",
         date_a="01/01/90", date_b="01/01/90", date_c="01/01/90", date_d="01/01/90",
         count_a="0", count_b="0", count_c="0", count_d="0", count_e="0",
         count_f="0", count_g="0", count_h="0", count_i="0", count_j="0", count_k="0",
         amount_a="0", count_l="0", amount_b="0", count_m="0", amount_c="0", amount_d="0",
         main_level="20", main_flags="0", transfer_level="20", transfer_flags="0",
         exemptions="0", restrictions="0", screen_length="25", char_setting="A",
         toggle_411="y", toggle_412="c", toggles_414="YYYYYYY", byte_a="99", byte_b="ff"),
]


def field(value, length):
    data = value.encode("ascii")[:length]
    return data + ETX * (length - len(data))


def user_record(user):
    rec = bytearray(ETX * RECORD)
    for at in LINE_ENDS:
        rec[at:at + 2] = b"\r\n"
    for offset, length, name in LAYOUT:
        rec[offset:offset + length] = field(user[name], length)
    assert len(rec) == RECORD
    return bytes(rec)


def name_record(user):
    return field(user["alias"], 25) + ETX * 5 + b"\r\n"


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "demo", "DATA", "USER")
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "NAME.DAT"), "wb") as f:
        f.write(b"".join(name_record(u) for u in USERS))
    with open(os.path.join(out, "USER.DAT"), "wb") as f:
        f.write(b"".join(user_record(u) for u in USERS))


if __name__ == "__main__":
    main()
