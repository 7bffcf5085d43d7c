# Shortcuts for the scripts; the scripts themselves need nothing but bash.
.PHONY: all demo test
all:
	scripts/setup
demo:
	scripts/demo
test:
	scripts/test
