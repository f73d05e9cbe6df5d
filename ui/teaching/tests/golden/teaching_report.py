#!/usr/bin/env python3
"""The teaching report written a second way, straight from a database file's rows, to check ours.

  teaching_report.py write DB OUT.csv OUT-summary.txt   the March 2026 report of DB (Europe/Berlin)
  teaching_report.py check OUT.csv                      reads the CSV back as a spreadsheet would

The report test saves the rows it reports on as teaching-report-fixture.db in the build's test-data folder.
"""
import csv
import datetime
import math
import sqlite3
import sys
from zoneinfo import ZoneInfo

ZONE = ZoneInfo("Europe/Berlin")
LABEL = "March 2026"
FROM = int(datetime.datetime(2026, 3, 1, tzinfo=ZONE).timestamp() * 1000)
TO = int(datetime.datetime(2026, 4, 1, tzinfo=ZONE).timestamp() * 1000)


def js_round(x):
    return math.floor(x + 0.5)


def day(ms):
    return datetime.datetime.fromtimestamp(ms / 1000, ZONE).strftime("%Y-%m-%d")


def text(v):
    if v is None:
        return ""
    if v[:1] in ("=", "+", "-", "@"):
        v = "'" + v
    if any(c in v for c in '",\n;\r'):
        return '"' + v.replace('"', '""') + '"'
    return v


def money(c):
    if c is None:
        return ""
    sign = "-" if c < 0 else ""
    return "%s%d.%02d" % (sign, abs(c) // 100, abs(c) % 100)


def fmt_money(c, code):
    if c is None:
        return "\u2014"
    symbol = {"EUR": "\u20ac"}[code]
    return symbol + ("%d" % (c // 100) if c % 100 == 0 else "%d.%02d" % (c // 100, c % 100))


def load(path):
    db = sqlite3.connect(path)
    db.row_factory = sqlite3.Row
    q = lambda sql: [dict(r) for r in db.execute(sql)]
    live = " WHERE deleted_at IS NULL"
    return {
        "events": q("SELECT * FROM lesson_events" + live + " ORDER BY rowid"),
        "students": q("SELECT * FROM students" + live + " ORDER BY rowid"),
        "payments": q("SELECT * FROM payments" + live + " ORDER BY date, rowid"),
        "rates": q("SELECT * FROM teaching_rates" + live + " ORDER BY sort_order"),
        "places": q("SELECT * FROM teaching_places" + live),
        "currency": (q("SELECT currency FROM teacher_prefs WHERE id = 'default'") or [{"currency": None}])[0]["currency"] or "EUR",
    }


def held_minutes(e):
    return e["actual_minutes"] if e["actual_minutes"] is not None else e["duration_minutes"]


def price(d, student, e):
    """A held lesson's cents: the package share, the own rate, the given rate, else the rate card."""
    if student is None:
        return None
    if student["package_size"] and student["package_price_cents"] is not None:
        return js_round(student["package_price_cents"] / student["package_size"])
    m = held_minutes(e)
    if student["rate_cents"] is not None:
        return js_round(student["rate_cents"] * m / (student["default_lesson_minutes"] or 60))
    rate = next((r for r in d["rates"] if r["id"] == student["rate_id"]), None)
    if rate is None:
        place = next((p for p in d["places"] if p["id"] == student["place_id"]), None)
        mode = None if place is None else ("online" if place["kind"] == "online" else "in-person")
        wanted = []
        if student["place_id"] and mode:
            wanted.append((student["place_id"], mode))
        if student["place_id"]:
            wanted.append((student["place_id"], None))
        if mode:
            wanted.append((None, mode))
        wanted.append((None, None))
        for pid, md in wanted:
            rate = next((r for r in d["rates"] if r["place_id"] == pid and r["mode"] == md), None)
            if rate is not None:
                break
        if rate is None and mode is None:
            priced = [r for r in d["rates"] if r["place_id"] is None and r["amount_cents"] is not None]
            rate = priced[0] if len(priced) == 1 else None
    if rate is None or rate["amount_cents"] is None:
        return None
    return js_round(rate["amount_cents"] * m / (rate["per_minutes"] or 60))


def write(path, out_csv, out_summary):
    d = load(path)
    by_id = {s["id"]: s for s in d["students"]}
    span = lambda ms: FROM <= ms < TO
    name = lambda sid: text(by_id[sid]["name"] if sid in by_id else sid)
    events = sorted((e for e in d["events"] if span(e["date"])), key=lambda e: e["date"])
    lines = ["date,student,status,scheduled_min,actual_min,value"]
    for e in events:
        held = e["status"] == "done"
        lines.append(",".join([day(e["date"]), name(e["student_id"]), e["status"], str(e["duration_minutes"]),
                               str(held_minutes(e)) if held else "",
                               money(price(d, by_id.get(e["student_id"]), e)) if held else ""]))
    lines += ["", "payment_date,student,amount,method,note"]
    for p in d["payments"]:
        if span(p["date"]):
            lines.append(",".join([day(p["date"]), name(p["student_id"]), money(p["amount_cents"]), text(p["method"]),
                                   text(p["note"])]))
    lines += ["", "student,lessons,missed,minutes,earned,unpriced,collected,balance_all_time"]
    for s in d["students"]:
        mine = [e for e in events if e["student_id"] == s["id"]]
        if not mine:
            continue
        held = [e for e in mine if e["status"] == "done"]
        prices = [price(d, s, e) for e in held]
        unpriced = prices.count(None)
        all_held = [e for e in d["events"] if e["student_id"] == s["id"] and e["status"] == "done"]
        all_prices = [price(d, s, e) for e in all_held]
        paid_all = sum(p["amount_cents"] for p in d["payments"] if p["student_id"] == s["id"])
        balance = None if all_held and all(x is None for x in all_prices) else sum(x or 0 for x in all_prices) - paid_all
        lines.append(",".join([text(s["name"]), str(len(held)),
                               str(sum(1 for e in mine if e["status"] in ("excused", "no-show"))),
                               str(sum(held_minutes(e) for e in held)),
                               "" if held and unpriced == len(held) else money(sum(x or 0 for x in prices)),
                               str(unpriced),
                               money(sum(p["amount_cents"] for p in d["payments"] if p["student_id"] == s["id"] and span(p["date"]))),
                               money(balance)]))
    held = [e for e in events if e["status"] == "done"]
    prices = [price(d, by_id.get(e["student_id"]), e) for e in held]
    unpriced = prices.count(None)
    earned = sum(x or 0 for x in prices)
    minutes = sum(held_minutes(e) for e in held)
    missed = sum(1 for e in events if e["status"] in ("excused", "no-show"))
    collected = sum(p["amount_cents"] for p in d["payments"] if span(p["date"]))
    no_earned = unpriced > 0 and unpriced == len(held)
    lines += ["", "TOTAL,lessons,missed,hours,earned,unpriced,collected",
              ",".join([text(LABEL), str(len(held)), str(missed), "%.2f" % (minutes / 60), "" if no_earned else money(earned),
                        str(unpriced), money(collected)]),
              "", "currency," + d["currency"]]
    if unpriced:
        lines.append("note," + text("%d %s no declared rate \u2014 blank value cells, excluded from every total"
                                    % (unpriced, "held lesson has" if unpriced == 1 else "held lessons have")))
    open(out_csv, "w", encoding="utf-8", newline="").write("\n".join(lines))

    priced_minutes = sum(held_minutes(e) for e, x in zip(held, prices) if x is not None)
    summary = [LABEL + " \u2014 teaching report",
               "Hours taught: %dh" % (minutes // 60) + (" %dm" % (minutes % 60) if minutes % 60 else ""),
               "Lessons: %d" % len(held) + (" \u00b7 %d missed" % missed if missed else ""),
               "Earned: " + fmt_money(None if no_earned else earned, d["currency"])]
    if unpriced:
        summary.append("(%d %s no rate set and is not counted)" % (unpriced, "lesson has" if unpriced == 1 else "lessons have"))
    summary.append("Collected: " + fmt_money(collected, d["currency"]))
    if priced_minutes:
        summary.append("Effective hourly: " + fmt_money(js_round(earned / (priced_minutes / 60)), d["currency"]) + "/h")
    open(out_summary, "w", encoding="utf-8", newline="").write("\n".join(summary))


def check(path):
    """The sections and columns a spreadsheet reader finds."""
    rows = list(csv.reader(open(path, encoding="utf-8", newline="")))
    sections, current = [], []
    for r in rows:
        if r == []:
            sections.append(current)
            current = []
        else:
            current.append(r)
    sections.append(current)
    heads = [s[0][0] for s in sections]
    assert heads == ["date", "payment_date", "student", "TOTAL", "currency"], heads
    widths = {"date": 6, "payment_date": 5, "student": 8, "TOTAL": 7}
    for s in sections[:4]:
        for r in s:
            assert len(r) == widths[s[0][0]], (s[0][0], r)
    assert sections[0][0] == ["date", "student", "status", "scheduled_min", "actual_min", "value"]
    assert sections[2][0] == ["student", "lessons", "missed", "minutes", "earned", "unpriced", "collected",
                              "balance_all_time"]
    cells = [c for r in rows for c in r]
    assert not any(c[:1] in ("=", "+", "-", "@") and not c[1:2].isdigit() for c in cells if c), "a cell a spreadsheet runs"
    assert any("\r\n" in c for c in cells), "the note with a line break reads as one cell"
    print("ok: %d lessons, %d payments, %d students" % (len(sections[0]) - 1, len(sections[1]) - 1, len(sections[2]) - 1))


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(*sys.argv[2:5])
    else:
        check(sys.argv[2])
