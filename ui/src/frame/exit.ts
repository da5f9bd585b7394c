import { errorText, invoke, openInBrowser } from "../shared/bridge";
import { pageSettings } from "../shared/settings";

/**
 * Opens the product page, waits until the browser has it, then ends the
 * application. A page that cannot be opened does not keep the user in.
 */
export async function exitApplication(): Promise<void> {
  try {
    await openInBrowser(pageSettings.productPageUrl);
  } catch (error) {
    console.error("Failed to open the product page:", errorText(error));
  }
  try {
    await invoke("exit_app");
  } catch (error) {
    console.error("Failed to exit:", errorText(error));
  }
}
