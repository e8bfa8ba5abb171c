#!/usr/bin/python3
"""Every JSON document in a folder, or every file named, against the schema in docs/schema/.

    validate_json.py --schemas docs/schema --documents DIR   each DIR/N.json (a --json output) by its "format"
    validate_json.py --schemas docs/schema --panel FILE...   panel files against panel.schema.json

A document's "format" picks its schema: panelhost-check is check.schema.json, panelhost-panel-values
values.schema.json, and so on; a format with no schema is a failure. An empty output is a failure too,
unless the command takes no --json (a usage error) or the test ended the run from outside.
A missing folder is no documents (no test given --json ran). Each failure is one line naming the
file, the command that wrote it and what is wrong; exit 1 if any.
"""
import argparse
import json
import pathlib
import sys

import jsonschema


# The commands that take --json (panelhost help --markdown lists them).
JSON_COMMANDS = ("check", "values", "trace", "bench", "calibrate")


def load_schemas(folder):
    schemas = {}
    for path in sorted(pathlib.Path(folder).glob("*.schema.json")):
        with open(path, encoding="utf-8") as f:
            schemas[path.name] = json.load(f)
    for name, schema in schemas.items():
        jsonschema.Draft202012Validator.check_schema(schema)
    return schemas


def validator(schemas, name):
    resolver = jsonschema.RefResolver(base_uri=name, referrer=schemas[name], store=schemas)
    return jsonschema.Draft202012Validator(schemas[name], resolver=resolver, format_checker=jsonschema.FormatChecker())


def schema_of(document):
    fmt = document.get("format") if isinstance(document, dict) else None
    if not isinstance(fmt, str) or not fmt.startswith("panelhost-"):
        return None
    kind = fmt[len("panelhost-"):]
    if kind.startswith("panel-"):
        kind = kind[len("panel-"):]
    return kind + ".schema.json"


def problem_of(v, document):
    errors = sorted(v.iter_errors(document), key=lambda e: list(e.absolute_path))
    if not errors:
        return None
    best = jsonschema.exceptions.best_match(errors)
    where = "/".join(str(p) for p in best.absolute_path) or "(the document)"
    return f"at {where}: {best.message[:300]}"


def check_documents(schemas, folder):
    validators = {}
    failures, checked, empty = [], 0, 0
    for path in sorted(pathlib.Path(folder).glob("*.json")):
        about = path.with_suffix(".txt")
        command = about.read_text(encoding="utf-8", errors="replace").split("\n") if about.exists() else ["?"]
        said = f"{path.name} (panelhost {' '.join(a for a in command[1:] if a)}; {command[0]})"
        text = path.read_text(encoding="utf-8")
        if not text.strip():
            # Only a command that takes no --json (a usage error) or a run ended from outside
            # may print nothing; every other run given --json prints its document.
            ended = command[0] in ("exit -2", "exit 99")
            if command[1:2] and command[1] in JSON_COMMANDS and not ended:
                failures.append(f"{said}: printed no document")
            else:
                empty += 1
            continue
        try:
            document = json.loads(text)
        except ValueError as e:
            failures.append(f"{said}: not JSON: {e}")
            continue
        name = schema_of(document)
        if name not in schemas:
            failures.append(f"{said}: format {document.get('format') if isinstance(document, dict) else None!r} has no schema in docs/schema/")
            continue
        if name not in validators:
            validators[name] = validator(schemas, name)
        problem = problem_of(validators[name], document)
        if problem:
            failures.append(f"{said}: not as {name} says, {problem}")
        else:
            checked += 1
    return failures, f"{checked} documents valid, {empty} empty outputs"


def check_panels(schemas, files):
    v = validator(schemas, "panel.schema.json")
    failures = []
    for f in files:
        with open(f, encoding="utf-8") as handle:
            problem = problem_of(v, json.load(handle))
        if problem:
            failures.append(f"{f}: not as panel.schema.json says, {problem}")
    return failures, f"{len(files)} panel files valid"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--schemas", required=True)
    parser.add_argument("--documents")
    parser.add_argument("--panel", nargs="*", default=[])
    args = parser.parse_args()
    schemas = load_schemas(args.schemas)
    failures, summary = [], []
    if args.documents:
        f, s = check_documents(schemas, args.documents)
        failures += f
        summary.append(s)
    if args.panel:
        f, s = check_panels(schemas, args.panel)
        failures += f
        summary.append(s)
    for line in failures:
        print(line)
    print(f"validate_json: {'; '.join(summary)}; {len(failures)} wrong")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
