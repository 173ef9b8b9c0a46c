#!/usr/bin/python3
"""Plays a presentation in a running LibreOffice Impress for the tests, through
its API on the pipe Quorvia's profile setting opens. Line commands on standard
input; each answers "ok" (or a value) or "error: ...":
  new            a presentation of three slides with titles, text, a picture and notes
  select N       the editing window shows slide N
  start [windowed]   the show, from the first slide (in a window, not full screen)
  next | pause | resume | end     the show
  notes N        answers the notes of slide N as JSON
  quit           ends LibreOffice
"""

import json
import sys
import time

import uno

PIPE = "uno:pipe,name=quorvia-impress;urp;StarOffice.ComponentContext"


def connect(seconds=60):
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    deadline = time.time() + seconds
    while True:
        try:
            context = resolver.resolve(PIPE)
            return context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", context)
        except Exception:
            if time.time() > deadline:
                raise
            time.sleep(0.25)


def controller(document, seconds=20):
    presentation = document.getPresentation()
    deadline = time.time() + seconds
    while time.time() < deadline:
        show = presentation.getController()
        if show is not None and show.isRunning():
            return show
        time.sleep(0.1)
    raise RuntimeError("the show did not start")


def place(shape, x, y, width, height):
    """Position and size in hundredths of a millimetre."""
    position, size = uno.createUnoStruct("com.sun.star.awt.Point"), uno.createUnoStruct("com.sun.star.awt.Size")
    position.X, position.Y, size.Width, size.Height = x, y, width, height
    shape.setPosition(position)
    shape.setSize(size)


def main():
    desktop = connect()
    document = None
    print("ready", flush=True)
    for line in sys.stdin:
        verb, _, argument = line.strip().partition(" ")
        try:
            answer = "ok"
            if verb == "new":
                document = desktop.loadComponentFromURL("private:factory/simpress", "_blank", 0, ())
                pages = document.getDrawPages()
                while pages.getCount() < 3:
                    pages.insertNewByIndex(pages.getCount() - 1)
                first = pages.getByIndex(0)
                first.getByIndex(0).setString("Welcome")
                first.getByIndex(1).setString("First point\nSecond point")
                first.getNotesPage().getByIndex(1).setString("Say hello")
                second = pages.getByIndex(1)
                title = document.createInstance("com.sun.star.drawing.TextShape")
                second.add(title)
                place(title, 2000, 1500, 20000, 3000)
                title.setString("Results")
                picture = document.createInstance("com.sun.star.drawing.GraphicObjectShape")
                second.add(picture)
                place(picture, 2000, 5000, 12000, 8000)
                second.getNotesPage().getByIndex(1).setString("Show the chart")
                third = pages.getByIndex(2)
                closing = document.createInstance("com.sun.star.drawing.TextShape")
                third.add(closing)
                place(closing, 2000, 1500, 20000, 3000)
                closing.setString("Questions")
                document.getCurrentController().setCurrentPage(first)
            elif verb == "select":
                document.getCurrentController().setCurrentPage(document.getDrawPages().getByIndex(int(argument) - 1))
            elif verb == "start":
                # From the first slide, whatever the editing window shows.
                presentation = document.getPresentation()
                presentation.FirstPage = document.getDrawPages().getByIndex(0).Name
                presentation.IsFullScreen = argument != "windowed"
                presentation.start()
                controller(document)
            elif verb == "next":
                controller(document).gotoNextSlide()
            elif verb == "pause":
                controller(document).pause()
            elif verb == "resume":
                controller(document).resume()
            elif verb == "end":
                document.getPresentation().end()
            elif verb == "notes":
                shape = document.getDrawPages().getByIndex(int(argument) - 1).getNotesPage().getByIndex(1)
                paragraphs = []
                enumeration = shape.getText().createEnumeration()
                while enumeration.hasMoreElements():
                    paragraphs.append(enumeration.nextElement().getString())
                answer = json.dumps(paragraphs)
            elif verb == "quit":
                if document is not None:
                    document.setModified(False)
                try:
                    desktop.terminate()
                except Exception:
                    pass  # the connection ends with LibreOffice
                print("ok", flush=True)
                return 0
            else:
                answer = "error: unknown command " + verb
        except Exception as error:
            answer = "error: %s: %s" % (type(error).__name__, error)
        print(answer, flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
