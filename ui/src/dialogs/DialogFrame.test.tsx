import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { DialogFrame } from "./DialogFrame";

describe("DialogFrame", () => {
  it("shows nothing while closed", () => {
    const { container } = render(
      <DialogFrame isOpen={false} onClose={vi.fn()} title="Pick">
        body
      </DialogFrame>,
    );
    expect(container).toBeEmptyDOMElement();
  });

  it("closes by its cross only: neither the backdrop nor the box close it", async () => {
    const onClose = vi.fn();
    const outside = vi.fn();
    render(
      <div onClick={outside}>
        <DialogFrame isOpen onClose={onClose} title="Pick">
          <p>body</p>
        </DialogFrame>
      </div>,
    );
    const dialog = screen.getByRole("dialog", { name: "Pick" });
    await userEvent.click(screen.getByText("body"));
    expect(outside).not.toHaveBeenCalled();
    await userEvent.click(dialog.parentElement!);
    expect(onClose).not.toHaveBeenCalled();
    await userEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(onClose).toHaveBeenCalledOnce();
  });
});
