"""The identity card's chip in a scan: its record as a person reads it beside the printed card's
data, checked against it, and what a missing chip, SAM or decoder, or a broken read, leaves."""

from __future__ import annotations

import json
import os
import subprocess
from pathlib import Path

import pytest

import rlx420
from conftest import DECODER_DIR, TOOL

# What the virtual unit's chip of the printed identity card holds.
PRINTED_HOLDER = {"name": "王小明", "sex": "男性", "nation": "汉族", "birth_date": "1990-03-07",
                  "address": "北京市东城区示例路1号", "number": "110101199003070000",
                  "authority": "北京市公安局东城分局", "valid_from": "2020-01-01",
                  "valid_until": "2040-01-01"}
SAM = "05-01-20260417-4000000123-7"


def _chip_check(data: rlx420.CardData) -> rlx420.CrossCheck:
    checks = [c for c in data.cross_checks if c.sources == ("mrz", "chip")]
    assert len(checks) == 1, data.cross_checks
    return checks[0]


@pytest.mark.forked
@pytest.mark.parametrize("env, status, has_record, sam", [
    ({"RLX420_SIM_CHIP": "none"}, "no_chip", False, SAM),
    ({"RLX420_SIM_SAM": "none"}, "photo_not_decoded", True, None),
    ({"RLX420_SIM_FAULT": "fail-in:aa550c05"}, "failed", False, SAM),
    ({}, "photo_not_decoded", True, SAM),
], ids=["no-chip", "no-sam", "half-read", "no-decoder"])
def test_what_the_chip_could_not_give_is_said_and_the_rest_is_read(
        env, status, has_record, sam, tmp_path, monkeypatch):
    for name, value in dict(env, RLX420_SIM_CARDS="id").items():
        monkeypatch.setenv(name, value)
    monkeypatch.setenv("RLX420_SYSTEM_DIR", str(tmp_path))  # no decoder there
    with rlx420.open("sim") as unit:
        data = unit.scan(card="upright", then="eject", chip=True, chip_directory=tmp_path).data
    assert data.chip_read == rlx420.ChipRead(status, sam)
    assert (data.chip is not None) == has_record
    if has_record:
        assert data.chip.photo is None and not data.chip.photo_decoded
        assert data.chip.sam == sam
    else:
        assert not any("chip" in c.sources for c in data.cross_checks)
    assert data.zone is not None and data.zone.valid


@pytest.mark.forked
def test_the_tool_and_the_package_give_the_same_chip(tmp_path, monkeypatch):
    env = dict(os.environ, RLX420_SIM_CARDS="id", RLX420_SYSTEM_DIR=str(DECODER_DIR),
               RLX420_DRIVE_C=str(tmp_path))
    env.pop("RLX420_UNIT", None)
    out = subprocess.run([str(TOOL), "--sim", "scan", "--read", "--chip", "--json", "-o",
                          str(tmp_path / "tool")], env=env, check=True, capture_output=True,
                         timeout=120)
    tool = json.loads(out.stdout)["cards"][0]
    idcard = json.loads(subprocess.run([str(TOOL), "--sim", "idcard", "--json", "-o",
                                        str(tmp_path)], env=env, check=True,
                                       capture_output=True, timeout=60).stdout)
    for name, value in env.items():
        monkeypatch.setenv(name, value)
    with rlx420.open("sim") as unit:
        data = unit.scan(card="upright", then="eject", chip=True,
                         chip_directory=tmp_path / "tool" / "chip").data
    assert data.json["chip"] == tool["chip"] == idcard["chip"] | {"photo": tool["chip"]["photo"]}
    assert data.json["chip_read"] == tool["chip_read"] == idcard["chip_read"]
    assert data.json["cross_checks"] == tool["cross_checks"]


@pytest.mark.unit_env(RLX420_SIM_CARDS="id")
def test_a_scan_with_the_chip_reads_its_holder_and_checks_it_against_the_print(
        unit_address, tmp_path, monkeypatch):
    monkeypatch.setenv("RLX420_SYSTEM_DIR", str(DECODER_DIR))
    with rlx420.open(unit_address) as unit:
        scan = unit.scan(card="upright", then="eject", chip=True, chip_directory=tmp_path)
    data = scan.data
    assert data.chip is not None and data.chip_read == rlx420.ChipRead("read", SAM)
    assert data.chip.readable == PRINTED_HOLDER
    assert data.chip.fields["sex"] == "1" and data.chip.fields["nation"] == "01"
    assert data.chip.fields["birth_date"] == "19900307"
    assert data.chip.latin == {"sex": "male", "nation": "Han"}
    assert data.chip.photo_decoded and data.chip.photo == str(tmp_path / "Picture.bmp")
    assert Path(data.chip.photo).read_bytes()[:2] == b"BM"
    check = _chip_check(data)
    assert check.agree and check.compared == ("birth_date", "expiry_date", "sex")
    assert data.zone is not None and data.zone.valid


@pytest.mark.unit_env(RLX420_SIM_CARDS="id", RLX420_SIM_CHIP="other")
def test_a_chip_whose_holder_is_not_the_printed_one_disagrees(unit_address, tmp_path):
    with rlx420.open(unit_address) as unit:
        data = unit.scan(card="upright", then="eject", chip=True, chip_directory=tmp_path).data
    assert data.chip.readable["name"] == "李华" and data.chip.readable["sex"] == "女性"
    assert data.chip.readable["nation"] == "回族"
    check = _chip_check(data)
    assert not check.agree and check.differ == ("birth_date", "expiry_date", "sex")


def test_without_chip_the_data_has_no_chip_member(unit_address):
    with rlx420.open(unit_address) as unit:
        data = unit.scan(card="upright", then="eject", read=True).data
    assert data.chip is None and data.chip_read is None
    assert data.json["chip"] is None and data.json["chip_read"] is None
